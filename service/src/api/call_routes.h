#pragma once

#include "api/services.h"
#include "calls/call_store.h"
#include "calls/ice_config.h"
#include "http/router.h"

namespace tavu::service {

// GET /v1/calls (the caller's call history) and GET /v1/calls/ice (STUN and TURN for a call).
void add_call_routes(Router& router, Services& services, calls::CallStore& calls,
                     const calls::IceSettings& ice);

}  // namespace tavu::service
