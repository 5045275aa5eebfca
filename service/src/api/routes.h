#pragma once

#include "api/services.h"
#include "http/router.h"

namespace tavu::service {

void add_auth_routes(Router& router, Services& services);
void add_me_routes(Router& router, Services& services);
void add_key_routes(Router& router, Services& services);
void add_kt_routes(Router& router, Services& services);
void add_client_routes(Router& router, Services& services);
// Only when test hooks are on and the service listens on loopback.
void add_test_hook_routes(Router& router, Services& services);

}  // namespace tavu::service
