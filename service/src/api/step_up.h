#pragma once

#include "api/services.h"
#include "auth/caller.h"
#include "http/message.h"
#include "util/result.h"

namespace tavu::service {

// Guarded operations (approving a QR link, deleting a passkey) need a fresh password
// confirmation: a step-up token in "X-Step-Up-Token", used up here. An account without a
// password (phone sign-in, not yet completed) has nothing to confirm, so its session suffices.
Status require_step_up(Services& services, const Caller& caller, const Request& request);

}  // namespace tavu::service
