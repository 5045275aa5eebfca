#pragma once

#include "api/services.h"
#include "http/router.h"
#include "media/media_library.h"
#include "media/media_tickets.h"

namespace tavu::service {

void add_media_routes(Router& router, Services& services, MediaLibrary& library,
                      MediaTickets& tickets);
// Test mode: an account's limits and the free disk space the service believes it has.
void add_media_test_routes(Router& router, MediaLibrary& library);

}  // namespace tavu::service
