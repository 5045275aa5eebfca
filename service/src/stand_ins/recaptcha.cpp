/*
 * Hands out single-use tokens that expire kTokenLifetime seconds after issue. redeem removes a
 * token whether it was still live or not.
 */
#include "stand_ins/recaptcha.h"

#include "auth/secrets.h"

namespace tavu::service {

std::string RecaptchaStandIn::issue() {
  auto token = "stand-in." + new_token();
  const auto now = clock_.now_seconds();
  std::lock_guard lock(mutex_);
  std::erase_if(expiry_by_token_, [now](const auto& entry) { return entry.second <= now; });
  // Past kKept, the first token in key order is dropped.
  if (expiry_by_token_.size() >= kKept) expiry_by_token_.erase(expiry_by_token_.begin());
  expiry_by_token_.emplace(token, now + kTokenLifetime);
  return token;
}

bool RecaptchaStandIn::redeem(const std::string& token) {
  std::lock_guard lock(mutex_);
  const auto found = expiry_by_token_.find(token);
  if (found == expiry_by_token_.end()) return false;
  const bool live = found->second > clock_.now_seconds();
  expiry_by_token_.erase(found);
  return live;
}

}  // namespace tavu::service
