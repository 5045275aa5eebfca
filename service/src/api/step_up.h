#pragma once

#include <nlohmann/json.hpp>

#include "api/services.h"
#include "auth/caller.h"
#include "http/message.h"
#include "util/result.h"

namespace tavu::service {

// Whether the guarded operation uses the step-up token up, or only checks it: a ceremony's first
// request checks, its last uses it, so one password confirmation covers one ceremony.
enum class StepUpToken { kUse, kCheck };

// Guarded operations (approving a QR link, adding or deleting a passkey, the registration lock,
// deleting the key backup, changing the e-mail) need a fresh password confirmation: a step-up
// token in "X-Step-Up-Token". An account without a password (phone sign-in, not yet completed)
// has nothing to confirm, so its session suffices.
Status require_step_up(Services& services, const Caller& caller, const Request& request,
                       StepUpToken use = StepUpToken::kUse);

// Password confirmations (step-up, password and e-mail changes) share one budget per device, so
// a stolen session cannot try more passwords by spreading them over the routes.
Status within_password_tries(Services& services, const Caller& caller);

// A signed-in request whose body holds a password to try: its caller, within that budget, and
// its JSON body.
struct PasswordAttempt {
  Caller caller;
  nlohmann::json body;
};
Result<PasswordAttempt> password_attempt(Services& services, const Request& request);

}  // namespace tavu::service
