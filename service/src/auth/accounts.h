#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "auth/caller.h"
#include "auth/codes.h"
#include "auth/mailbox.h"
#include "auth/passwords.h"
#include "auth/validation.h"
#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

struct User {
  std::string id;
  std::string username;
  std::optional<std::string> email;
  std::string display_name;
  bool credentials_set = true;
  bool is_admin = false;
};

// What a signing-in device tells about itself.
struct DeviceInfo {
  std::string platform;
  std::string device_name;
  std::optional<std::string> identity_pubkey;
};

struct Registration {
  std::string username;
  std::string password;
  std::string display_name;
  std::string email;
  std::string email_code;
  DeviceInfo device;
};

struct Credentials {
  std::string display_name;
  std::string username;
  std::string password;
  std::string email;
  std::string email_code;
};

struct SignIn {
  std::string access_token;
  std::string refresh_token;
  std::string device_id;
  User user;
};

class SessionEndNotice;

// Accounts, devices and their tokens. Tokens are random and kept only as SHA-256 hashes;
// each device holds one access and one refresh token, and a refresh replaces both.
class Accounts {
 public:
  static constexpr std::int64_t kAccessLifetime = 60 * 60;
  static constexpr std::int64_t kRefreshLifetime = 30 * 24 * 60 * 60;
  static constexpr std::int64_t kStepUpLifetime = 5 * 60;
  static constexpr std::int64_t kEmailCodeLifetime = 5 * 60;
  static constexpr std::int64_t kRecoveryCodeLifetime = 30 * 60;

  Accounts(Database& database, const Clock& clock, const PasswordHasher& passwords,
           Mailbox& mailbox, const OneTimeCodes& codes);

  using SessionsEnded = std::function<void(const std::vector<std::string>& device_ids)>;
  // Told of every device whose session an operation ended, after its transaction. Set once,
  // before serving.
  void on_sessions_ended(SessionsEnded listener) { sessions_ended_ = std::move(listener); }
  // Whether the device still holds a session that can be refreshed.
  [[nodiscard]] bool signed_in(const std::string& device_id);

  // The e-mail code is checked before anything else, so a wrong one answers the same whether
  // or not the username or address is taken.
  Result<SignIn> register_account(const Registration& registration);
  // The account a sign-in name belongs to, for the limits kept per account.
  [[nodiscard]] std::optional<std::string> account_id(const LoginName& name);
  Result<SignIn> login(const std::string& username_or_email, const std::string& password,
                       const DeviceInfo& device);
  Result<SignIn> refresh(const std::string& refresh_token);
  // Unknown tokens are not an error: the device is signed out either way.
  void logout(const std::string& refresh_token);

  Result<Caller> authenticate(const std::string& access_token);
  // Done when `password` is the account's; an account without one never matches.
  Status confirm_password(const Caller& caller, const std::string& password);
  Result<std::string> step_up(const Caller& caller, const std::string& password);
  // Uses up a step-up token of this device; guarded operations call it first.
  Status consume_step_up(const Caller& caller, const std::string& token);
  // Checks that this device holds a live step-up token, without using it up.
  Status check_step_up(const Caller& caller, const std::string& token);

  Result<User> user(const std::string& user_id);
  // Signs a new device in as an existing user whom another route has already proven (an
  // approved QR link, a verified passkey).
  Result<SignIn> sign_in_device(const std::string& user_id, const DeviceInfo& device);
  [[nodiscard]] Status validate_device(const DeviceInfo& device) const {
    return check_device(device);
  }
  [[nodiscard]] bool rotate_identity(const Caller& caller);
  Status set_identity(const Caller& caller, const std::string& identity_pubkey);
  // Completes an account that has no credentials yet; 409 once it has them.
  Result<User> set_credentials(const Caller& caller, const Credentials& credentials);
  // Returns how many of the caller's other devices were signed out; the caller stays in.
  Result<int> change_password(const Caller& caller, const std::string& current_password,
                              const std::string& new_password);
  // The caller's password was confirmed by the route (step-up or the current password). The
  // old address is told.
  Result<User> change_email(const Caller& caller, const std::string& email,
                            const std::string& email_code);

  // The account of a proven phone number (E.164), made on first use with a generated username
  // ("p" and digits), the display name given (else "Tavu") and no credentials yet.
  Result<User> phone_account(const std::string& phone, const std::string& display_name);

  // Returns the code that was mailed, for the test-mode answer.
  Result<std::string> send_email_code(const std::string& email);
  // Mails a recovery code when the address has an account; the answer never tells.
  Status send_recovery_code(const std::string& email);
  // Signs every device of the account out; returns the account's user id.
  Result<std::string> reset_password(const std::string& email, const std::string& code,
                                     const std::string& password);

 private:
  SignIn open_session(Transaction& tx, const User& user, const DeviceInfo& device);
  Status check_device(const DeviceInfo& device) const;
  // Deletes the tokens of these devices and commits; `notice` tells the listener once the
  // transaction is gone. Returns the devices whose session ended.
  std::vector<std::string> end_sessions_and_commit(Transaction& tx,
                                                   const std::vector<std::string>& device_ids,
                                                   SessionEndNotice& notice);
  void notify(const std::optional<std::string>& address, const char* kind);

  Database& database_;
  const Clock& clock_;
  const PasswordHasher& passwords_;
  Mailbox& mailbox_;
  const OneTimeCodes& codes_;
  SessionsEnded sessions_ended_;
};

// The answer of completing an account that already has its credentials.
Failure credentials_already_set();
// The answer of a guarded operation without a valid step-up token.
Failure step_up_required();

}  // namespace tavu::service
