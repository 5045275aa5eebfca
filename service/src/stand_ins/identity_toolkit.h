#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "stand_ins/id_token_issuer.h"
#include "stand_ins/recaptcha.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

// What the stand-in sent: readable through a test hook, as a phone would show it.
struct ToolkitCode {
  std::string session_info;
  std::string phone;
  std::string code;
  std::int64_t sent_at = 0;
};

// Test mode's stand-in for Firebase's phone sign-in operations. Failures carry Firebase's
// error message (such as "INVALID_CODE") as their message.
class IdentityToolkitStandIn {
 public:
  static constexpr std::int64_t kCodeLifetime = 5 * 60;
  static constexpr int kMaxAttempts = 5;

  IdentityToolkitStandIn(const Clock& clock, RecaptchaStandIn& recaptcha,
                         const IdTokenIssuer& issuer)
      : clock_(clock), recaptcha_(recaptcha), issuer_(issuer) {}

  // "accounts:sendVerificationCode" → sessionInfo.
  Result<std::string> send_verification_code(const std::string& phone_number,
                                             const std::string& recaptcha_token);
  // "accounts:signInWithPhoneNumber" → idToken.
  Result<std::string> sign_in_with_phone_number(const std::string& session_info,
                                                const std::string& code);

  [[nodiscard]] std::optional<ToolkitCode> code_for_session(const std::string& session_info);
  [[nodiscard]] std::optional<ToolkitCode> last_code_to(const std::string& phone);

 private:
  struct Session {
    ToolkitCode sent;
    std::uint64_t sequence = 0;  // orders codes sent within the same second
    int attempts = 0;
  };
  static constexpr std::size_t kKept = 1000;

  const Clock& clock_;
  RecaptchaStandIn& recaptcha_;
  const IdTokenIssuer& issuer_;
  std::mutex mutex_;
  std::map<std::string, Session> sessions_;
  std::uint64_t next_sequence_ = 0;
};

Failure toolkit_error(const char* message);

}  // namespace tavu::service
