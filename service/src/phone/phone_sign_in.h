#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "auth/accounts.h"
#include "auth/codes.h"
#include "auth/mailbox.h"
#include "reglock/registration_lock.h"
#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

enum class PhoneChannel { kSms, kCall };

struct SentPhoneCode {
  std::string phone;  // the normalised number the code went to
  std::string code;
};

struct PhoneVerification {
  std::string phone;
  std::string code;
  std::string display_name;
  std::optional<std::string> reglock_pin;
  std::optional<std::string> reglock_token;
  DeviceInfo device;
};

// A session, or a failure; a failure for the registration lock on the code path carries the
// token that lets the PIN follow without a new code.
struct PhoneOutcome {
  Result<SignIn> session;
  std::string reglock_token;
};

// Sign-in by phone number: codes sent through the phone mailbox (the service has no SMS or voice
// gateway of its own), and the sign-in of a proven number with the registration lock in front.
class PhoneSignIn {
 public:
  static constexpr std::int64_t kCodeLifetime = 5 * 60;

  PhoneSignIn(Database& database, const Clock& clock, Accounts& accounts, RegistrationLock& locks,
              Mailbox& phone_drop, const OneTimeCodes& codes);

  Result<SentPhoneCode> send_code(const std::string& phone, PhoneChannel channel);
  PhoneOutcome verify(const PhoneVerification& verification);
  // For a number proven elsewhere (a verified Firebase ID token).
  PhoneOutcome sign_in_proven(const std::string& phone, const std::optional<std::string>& pin,
                              const DeviceInfo& device);

 private:
  // `token` is the lock token the caller already holds, if any; with `hand_back_token` a refusal
  // for the lock answers a token (that one, or a new one).
  PhoneOutcome finish(const std::string& phone, const std::string& display_name,
                      const std::optional<std::string>& pin, const DeviceInfo& device,
                      bool hand_back_token, const std::optional<std::string>& token);

  Database& database_;
  const Clock& clock_;
  Accounts& accounts_;
  RegistrationLock& locks_;
  Mailbox& phone_drop_;
  const OneTimeCodes& codes_;
};

Failure invalid_phone();

}  // namespace tavu::service
