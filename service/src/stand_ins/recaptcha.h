#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "util/clock.h"

namespace tavu::service {

// Test mode's stand-in for reCAPTCHA: the script's checkbox asks for a token, and the Identity
// Toolkit stand-in redeems it once, within two minutes.
class RecaptchaStandIn {
 public:
  static constexpr std::int64_t kTokenLifetime = 120;

  explicit RecaptchaStandIn(const Clock& clock) : clock_(clock) {}

  [[nodiscard]] std::string issue();
  [[nodiscard]] bool redeem(const std::string& token);

  // The browser script: grecaptcha.render/reset/getResponse/ready, calling the load callback
  // named by its "onload" query parameter.
  [[nodiscard]] static std::string_view script();

 private:
  static constexpr std::size_t kKept = 1000;
  const Clock& clock_;
  std::mutex mutex_;
  std::map<std::string, std::int64_t> expiry_by_token_;
};

}  // namespace tavu::service
