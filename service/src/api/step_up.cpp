/*
 * Enforces password step-up for guarded operations. It also keeps one password-try budget per
 * device, shared by every route that checks a password.
 */
#include "api/step_up.h"

#include "api/replies.h"

namespace tavu::service {
namespace {

constexpr RateLimit kPasswordTries{10, 60};

}  // namespace

Status require_step_up(Services& services, const Caller& caller, const Request& request,
                       StepUpToken use) {
  auto user = services.accounts.user(caller.user_id);
  if (!user) return user.failure();
  // An account with no password set has nothing to confirm, so the header is not read.
  if (!user->credentials_set) return Done{};
  const auto token = request.header("x-step-up-token");
  if (token.empty()) return step_up_required();
  return use == StepUpToken::kUse ? services.accounts.consume_step_up(caller, token)
                                  : services.accounts.check_step_up(caller, token);
}

Status within_password_tries(Services& services, const Caller& caller) {
  return within_limit(services, "step-up|" + caller.device_id, kPasswordTries);
}

Result<PasswordAttempt> password_attempt(Services& services, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return caller.failure();
  // The budget is spent before the body is parsed, so malformed attempts count too.
  if (auto limit = within_password_tries(services, *caller); !limit) return limit.failure();
  auto body = json_object(request);
  if (!body) return body.failure();
  return PasswordAttempt{std::move(*caller), std::move(*body)};
}

}  // namespace tavu::service
