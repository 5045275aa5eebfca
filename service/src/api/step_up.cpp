#include "api/step_up.h"

namespace tavu::service {

Status require_step_up(Services& services, const Caller& caller, const Request& request) {
  auto user = services.accounts.user(caller.user_id);
  if (!user) return user.failure();
  if (!user->credentials_set) return Done{};
  const auto token = request.header("x-step-up-token");
  if (token.empty()) {
    return Failure{403, "step_up_required", "Confirm your password to continue."};
  }
  return services.accounts.consume_step_up(caller, token);
}

}  // namespace tavu::service
