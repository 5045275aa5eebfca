#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/options.h"
#include "auth/accounts.h"
#include "auth/codes.h"
#include "auth/mailbox.h"
#include "auth/passwords.h"
#include "firebase/id_token_verifier.h"
#include "phone/phone_settings.h"
#include "phone/phone_sign_in.h"
#include "reglock/registration_lock.h"
#include "stand_ins/stand_ins.h"
#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

// Everything phone sign-in needs, wired from the options. In test mode the Firebase stand-ins
// run too, and the verifier trusts their issuer only.
class PhoneServices {
 public:
  // Without a project option, test mode's stand-in issues tokens for this one.
  static constexpr const char* kStandInProject = "tavu-local";

  PhoneServices(const Options& options, Database& database, const Clock& clock,
                const PasswordHasher& passwords, Accounts& accounts, const OneTimeCodes& codes);

  // A code request under an announced site key for the service's own delivery must carry a
  // reCAPTCHA token, which is used up here; only test mode's stand-in can check one.
  [[nodiscard]] Status check_captcha(const PhoneConfig& config,
                                     const std::optional<std::string>& token);

  PhoneSettings settings;
  Mailbox drop;
  RegistrationLock locks;
  PhoneSignIn sign_in;
  std::unique_ptr<StandIns> stand_ins;
  IdTokenVerifier firebase;
};

}  // namespace tavu::service
