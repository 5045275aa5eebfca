#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "auth/passwords.h"
#include "http/rate_limiter.h"
#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

// The registration lock: a PIN, kept as a password hash, that phone sign-in on a new device
// must give. A proven phone number whose account is locked gets a token, bound to that number
// and short-lived, so the PIN can follow without a second code.
class RegistrationLock {
 public:
  static constexpr std::int64_t kTokenLifetime = 10 * 60;
  static constexpr std::size_t kMinPin = 6;
  static constexpr std::size_t kMaxPin = 64;
  // PIN tries per number (sign-in) and per account (settings), so a held SIM or a stolen
  // session cannot run through PINs.
  static constexpr RateLimit kPinTries{10, 60 * 60};

  RegistrationLock(Database& database, const Clock& clock, const PasswordHasher& passwords);

  [[nodiscard]] bool enabled(const std::string& user_id);
  // Turning the lock on needs no PIN; replacing a PIN needs the current one.
  Status enable(const std::string& user_id, const std::string& pin,
                const std::optional<std::string>& current_pin);
  Status disable(const std::string& user_id, const std::string& pin);
  // Done when the account has no lock or the PIN is its PIN.
  Status check_pin(const std::string& user_id, const std::string& pin);

  [[nodiscard]] std::string issue_token(const std::string& phone);
  [[nodiscard]] bool token_valid(const std::string& phone, const std::string& token);
  // Called once the number has signed in: its tokens have served.
  void drop_tokens(const std::string& phone);

 private:
  std::optional<std::string> pin_hash(const std::string& user_id);

  Database& database_;
  const Clock& clock_;
  const PasswordHasher& passwords_;
};

// The failures phone sign-in and the lock's settings answer.
Failure reglock_needed();
Failure reglock_wrong();

}  // namespace tavu::service
