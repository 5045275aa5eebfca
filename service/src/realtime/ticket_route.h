#pragma once

#include "api/services.h"
#include "http/router.h"
#include "realtime/realtime_service.h"

namespace tavu::service::realtime {

// POST /v1/ws/ticket: a single-use ticket for the caller's next socket.
void add_ticket_route(Router& router, Services& services, RealtimeService& realtime);

}  // namespace tavu::service::realtime
