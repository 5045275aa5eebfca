#include "auth/accounts.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>

#include "auth/codes.h"
#include "auth/secrets.h"
#include "auth/validation.h"
#include "util/sha256.h"

namespace tavu::service {
namespace {

constexpr const char* kDefaultDisplayName = "Tavu";

constexpr const char* kUserColumns =
    "id, username, email, display_name, credentials_set, is_admin, password_hash";

User read_user(const Statement& row) {
  return User{row.text(0), row.text(1),         row.optional_text(2),
              row.text(3), row.integer(4) != 0, row.integer(5) != 0};
}

struct StoredUser {
  User user;
  std::string password_hash;
};

std::optional<StoredUser> find_user(Transaction& tx, std::string_view where,
                                    const std::string& key) {
  auto row = tx.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE " +
                        std::string(where) + " = ?1");
  row.bind(1, key);
  if (!row.step()) return std::nullopt;
  return StoredUser{read_user(row), row.text(6)};
}

bool taken(Transaction& tx, const char* sql, const std::string& value, const std::string& self) {
  auto row = tx.prepare(sql);
  row.bind(1, value).bind(2, self);
  return row.step();
}

// Tells the listener, when it goes, of the devices whose sessions an operation ended. Declared
// before the operation's transaction, it goes after it: the listener uses the database too.
class SessionEndNotice {
 public:
  explicit SessionEndNotice(const Accounts::SessionsEnded& listener) : listener_(listener) {}
  SessionEndNotice(const SessionEndNotice&) = delete;
  SessionEndNotice& operator=(const SessionEndNotice&) = delete;
  ~SessionEndNotice() {
    if (devices.empty() || !listener_) return;
    try {
      listener_(devices);
    } catch (const std::exception& error) {
      // The sessions have ended all the same; their sockets find out at their next frame.
      std::fprintf(stderr, "closing ended sessions failed: %s\n", error.what());
    }
  }

  std::vector<std::string> devices;  // set once the transaction has committed

 private:
  const Accounts::SessionsEnded& listener_;
};

Failure invalid_email_code() {
  return bad_request("The e-mail code is wrong or has expired.", "invalid_email_code");
}

Failure signed_out(std::string code, std::string message) {
  return {401, std::move(code), std::move(message)};
}

// Validated fields shared by registration and completing a phone account.
struct AccountFields {
  std::string username;
  std::string display_name;
  std::string email;
};

Result<AccountFields> check_account_fields(const std::string& username, const std::string& password,
                                           const std::string& display_name,
                                           const std::string& email, const std::string& code) {
  const auto name = normalize_username(username);
  if (!name) {
    return bad_request("Usernames are 3 to 32 characters: letters, digits, '_' and '.'.",
                       "invalid_username");
  }
  if (!valid_password(password)) {
    return bad_request("Passwords are 8 to 72 bytes long.", "invalid_password");
  }
  const auto shown = display_name.empty() ? name : normalize_display_name(display_name);
  if (!shown) return bad_request("Display names are 1 to 64 characters.", "invalid_display_name");
  const auto address = normalize_email(email);
  if (!address) return bad_request("Enter a valid e-mail address.", "invalid_email");
  if (code.empty()) return invalid_email_code();
  return AccountFields{*name, *shown, *address};
}

// Username and e-mail must be free (other than for the account itself).
Status check_unique(Transaction& tx, const AccountFields& fields, const std::string& self) {
  if (taken(tx, "SELECT 1 FROM users WHERE username = ?1 AND id != ?2", fields.username, self)) {
    return Failure{409, "username_taken", "This username is already taken."};
  }
  if (taken(tx, "SELECT 1 FROM users WHERE email = ?1 AND id != ?2", fields.email, self)) {
    return Failure{409, "email_taken", "An account with this e-mail address already exists."};
  }
  return Done{};
}

}  // namespace

Accounts::Accounts(Database& database, const Clock& clock, const PasswordHasher& passwords,
                   Mailbox& mailbox)
    : database_(database), clock_(clock), passwords_(passwords), mailbox_(mailbox) {}

Status Accounts::check_device(const DeviceInfo& device) const {
  if (!valid_platform(device.platform)) return bad_request("Unknown platform.", "invalid_platform");
  if (!normalize_device_name(device.device_name)) {
    return bad_request("Device names are 1 to 64 characters.", "invalid_device_name");
  }
  if (device.identity_pubkey && !valid_key(*device.identity_pubkey, 32)) {
    return bad_request("identity_pubkey must be a base64 32-byte key.", "invalid_key");
  }
  return Done{};
}

SignIn Accounts::open_session(Transaction& tx, const User& user, const DeviceInfo& device) {
  const auto now = clock_.now_seconds();
  SignIn session{new_token(), new_token(), new_id(), user};
  tx.prepare(
        "INSERT INTO devices (id, user_id, platform, device_name, identity_pubkey, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, session.device_id)
      .bind(2, user.id)
      .bind(3, device.platform)
      .bind(4, *normalize_device_name(device.device_name))
      .bind_optional(5, device.identity_pubkey)
      .bind(6, now)
      .run();
  tx.prepare(
        "INSERT INTO device_tokens (device_id, access_hash, access_expires, refresh_hash, "
        "refresh_expires) VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind(1, session.device_id)
      .bind(2, sha256_hex(session.access_token))
      .bind(3, now + kAccessLifetime)
      .bind(4, sha256_hex(session.refresh_token))
      .bind(5, now + kRefreshLifetime)
      .run();
  return session;
}

Result<SignIn> Accounts::register_account(const Registration& registration) {
  auto fields =
      check_account_fields(registration.username, registration.password, registration.display_name,
                           registration.email, registration.email_code);
  if (!fields) return fields.failure();
  if (auto device = check_device(registration.device); !device) return device.failure();
  const auto password_hash = passwords_.hash(registration.password);

  Transaction tx(database_);
  if (auto unique = check_unique(tx, *fields, ""); !unique) return unique.failure();
  const auto check =
      consume_code(tx, "email", fields->email, registration.email_code, clock_.now_seconds());
  if (check != CodeCheck::kAccepted) {
    tx.commit();
    return invalid_email_code();
  }
  const User user{new_id(), fields->username, fields->email, fields->display_name, true, false};
  tx.prepare(
        "INSERT INTO users (id, username, email, display_name, password_hash, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, user.id)
      .bind(2, user.username)
      .bind_optional(3, user.email)
      .bind(4, user.display_name)
      .bind(5, password_hash)
      .bind(6, clock_.now_seconds())
      .run();
  auto session = open_session(tx, user, registration.device);
  tx.commit();
  return session;
}

Result<SignIn> Accounts::login(const std::string& username_or_email, const std::string& password,
                               const DeviceInfo& device) {
  if (auto checked = check_device(device); !checked) return checked.failure();
  const bool by_email = username_or_email.find('@') != std::string::npos;
  const auto key =
      by_email ? normalize_email(username_or_email) : normalize_username(username_or_email);
  std::optional<StoredUser> found;
  if (key) {
    Transaction tx(database_);
    found = find_user(tx, by_email ? "email" : "username", *key);
  }
  // Hashing runs outside the database lock; unknown accounts cost the same time.
  if (!found) {
    passwords_.verify_nothing(password);
  }
  if (!found || !passwords_.verify(found->password_hash, password)) {
    return signed_out("invalid_credentials", "Wrong username or password.");
  }
  Transaction tx(database_);
  auto session = open_session(tx, found->user, device);
  tx.commit();
  return session;
}

Result<SignIn> Accounts::refresh(const std::string& refresh_token) {
  const auto now = clock_.now_seconds();
  Transaction tx(database_);
  std::string device_id;
  std::string user_id;
  {
    auto row = tx.prepare(
        "SELECT t.device_id, d.user_id FROM device_tokens t JOIN devices d ON d.id = t.device_id "
        "WHERE t.refresh_hash = ?1 AND t.refresh_expires > ?2");
    row.bind(1, sha256_hex(refresh_token)).bind(2, now);
    if (!row.step()) {
      return signed_out("invalid_refresh_token", "The session has ended. Sign in again.");
    }
    device_id = row.text(0);
    user_id = row.text(1);
  }
  auto stored = find_user(tx, "id", user_id);
  SignIn session{new_token(), new_token(), device_id, stored->user};
  tx.prepare(
        "UPDATE device_tokens SET access_hash = ?2, access_expires = ?3, refresh_hash = ?4, "
        "refresh_expires = ?5 WHERE device_id = ?1")
      .bind(1, device_id)
      .bind(2, sha256_hex(session.access_token))
      .bind(3, now + kAccessLifetime)
      .bind(4, sha256_hex(session.refresh_token))
      .bind(5, now + kRefreshLifetime)
      .run();
  tx.commit();
  return session;
}

void Accounts::logout(const std::string& refresh_token) {
  SessionEndNotice notice(sessions_ended_);
  Transaction tx(database_);
  const auto ended = end_sessions(tx, "refresh_hash = ?1", sha256_hex(refresh_token));
  tx.commit();
  notice.devices = ended;
}

bool Accounts::signed_in(const std::string& device_id) {
  Transaction tx(database_);
  auto row =
      tx.prepare("SELECT 1 FROM device_tokens WHERE device_id = ?1 AND refresh_expires > ?2");
  row.bind(1, device_id).bind(2, clock_.now_seconds());
  return row.step();
}

std::vector<std::string> Accounts::end_sessions(Transaction& tx, std::string_view device_condition,
                                                const std::string& key) {
  auto rows = tx.prepare("DELETE FROM device_tokens WHERE " + std::string(device_condition) +
                         " RETURNING device_id");
  rows.bind(1, key);
  std::vector<std::string> device_ids;
  while (rows.step()) device_ids.push_back(rows.text(0));
  return device_ids;
}

Result<Caller> Accounts::authenticate(const std::string& access_token) {
  Transaction tx(database_);
  auto row = tx.prepare(
      "SELECT d.user_id, d.id FROM device_tokens t JOIN devices d ON d.id = t.device_id "
      "WHERE t.access_hash = ?1 AND t.access_expires > ?2");
  row.bind(1, sha256_hex(access_token)).bind(2, clock_.now_seconds());
  if (!row.step()) return signed_out("unauthorized", "Sign in to continue.");
  return Caller{row.text(0), row.text(1)};
}

Result<std::string> Accounts::step_up(const Caller& caller, const std::string& password) {
  std::optional<StoredUser> found;
  {
    Transaction tx(database_);
    found = find_user(tx, "id", caller.user_id);
  }
  if (!found || !passwords_.verify(found->password_hash, password)) {
    return Failure{403, "invalid_password", "The password is wrong."};
  }
  auto token = new_token();
  Transaction tx(database_);
  tx.prepare("DELETE FROM step_up_tokens WHERE expires <= ?1").bind(1, clock_.now_seconds()).run();
  tx.prepare("INSERT INTO step_up_tokens (token_hash, device_id, expires) VALUES (?1, ?2, ?3)")
      .bind(1, sha256_hex(token))
      .bind(2, caller.device_id)
      .bind(3, clock_.now_seconds() + kStepUpLifetime)
      .run();
  tx.commit();
  return token;
}

Status Accounts::consume_step_up(const Caller& caller, const std::string& token) {
  Transaction tx(database_);
  tx.prepare("DELETE FROM step_up_tokens WHERE token_hash = ?1 AND device_id = ?2 AND expires > ?3")
      .bind(1, sha256_hex(token))
      .bind(2, caller.device_id)
      .bind(3, clock_.now_seconds())
      .run();
  const bool used = tx.changes() == 1;
  tx.commit();
  if (!used) return Failure{403, "step_up_required", "Confirm your password to continue."};
  return Done{};
}

Result<User> Accounts::user(const std::string& user_id) {
  Transaction tx(database_);
  auto found = find_user(tx, "id", user_id);
  if (!found) return Failure{404, "not_found", "No such user."};
  return found->user;
}

Result<SignIn> Accounts::sign_in_device(const std::string& user_id, const DeviceInfo& device) {
  if (auto checked = check_device(device); !checked) return checked.failure();
  Transaction tx(database_);
  auto found = find_user(tx, "id", user_id);
  if (!found) return Failure{404, "not_found", "No such user."};
  auto session = open_session(tx, found->user, device);
  tx.commit();
  return session;
}

bool Accounts::rotate_identity(const Caller& caller) {
  Transaction tx(database_);
  auto row = tx.prepare("SELECT rotate_identity FROM devices WHERE id = ?1");
  row.bind(1, caller.device_id);
  return row.step() && row.integer(0) != 0;
}

Status Accounts::set_identity(const Caller& caller, const std::string& identity_pubkey) {
  if (!valid_key(identity_pubkey, 32)) {
    return bad_request("identity_pubkey must be a base64 32-byte key.", "invalid_key");
  }
  Transaction tx(database_);
  tx.prepare("UPDATE devices SET identity_pubkey = ?2, rotate_identity = 0 WHERE id = ?1")
      .bind(1, caller.device_id)
      .bind(2, identity_pubkey)
      .run();
  tx.commit();
  return Done{};
}

Result<User> Accounts::set_credentials(const Caller& caller, const Credentials& credentials) {
  auto fields =
      check_account_fields(credentials.username, credentials.password, credentials.display_name,
                           credentials.email, credentials.email_code);
  if (!fields) return fields.failure();
  const auto password_hash = passwords_.hash(credentials.password);

  Transaction tx(database_);
  if (auto unique = check_unique(tx, *fields, caller.user_id); !unique) return unique.failure();
  if (consume_code(tx, "email", fields->email, credentials.email_code, clock_.now_seconds()) !=
      CodeCheck::kAccepted) {
    tx.commit();
    return invalid_email_code();
  }
  tx.prepare(
        "UPDATE users SET username = ?2, email = ?3, display_name = ?4, password_hash = ?5, "
        "credentials_set = 1 WHERE id = ?1")
      .bind(1, caller.user_id)
      .bind(2, fields->username)
      .bind(3, fields->email)
      .bind(4, fields->display_name)
      .bind(5, password_hash)
      .run();
  auto updated = find_user(tx, "id", caller.user_id);
  tx.commit();
  return updated->user;
}

Result<User> Accounts::phone_account(const std::string& phone, const std::string& display_name) {
  const auto shown = display_name.empty() ? std::optional<std::string>(kDefaultDisplayName)
                                          : normalize_display_name(display_name);
  if (!shown) return bad_request("Display names are 1 to 64 characters.", "invalid_display_name");
  Transaction tx(database_);
  {
    auto row = tx.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE phone = ?1");
    row.bind(1, phone);
    if (row.step()) return read_user(row);
  }
  std::string username;
  do {
    username = "p" + new_numeric_code() + new_numeric_code();
  } while (taken(tx, "SELECT 1 FROM users WHERE username = ?1 AND id != ?2", username, ""));
  const User user{new_id(), username, std::nullopt, *shown, false, false};
  // No password yet: an empty hash never verifies, so the username alone cannot sign in.
  tx.prepare(
        "INSERT INTO users (id, username, display_name, password_hash, credentials_set, phone, "
        "created_at) VALUES (?1, ?2, ?3, '', 0, ?4, ?5)")
      .bind(1, user.id)
      .bind(2, user.username)
      .bind(3, user.display_name)
      .bind(4, phone)
      .bind(5, clock_.now_seconds())
      .run();
  tx.commit();
  return user;
}

Result<std::string> Accounts::send_email_code(const std::string& email) {
  const auto address = normalize_email(email);
  if (!address) return bad_request("Enter a valid e-mail address.", "invalid_email");
  auto code = new_numeric_code();
  const auto now = clock_.now_seconds();
  {
    Transaction tx(database_);
    store_code(tx, "email", *address, code, now + kEmailCodeLifetime);
    tx.commit();
  }
  mailbox_.deliver({*address, "email_code", code, now});
  return code;
}

Status Accounts::send_recovery_code(const std::string& email) {
  const auto address = normalize_email(email);
  if (!address) return bad_request("Enter a valid e-mail address.", "invalid_email");
  const auto now = clock_.now_seconds();
  const auto code = new_recovery_code();
  {
    Transaction tx(database_);
    if (!find_user(tx, "email", *address)) return Done{};
    store_code(tx, "recovery", *address, code, now + kRecoveryCodeLifetime);
    tx.commit();
  }
  mailbox_.deliver({*address, "recovery_code", code, now});
  return Done{};
}

Status Accounts::reset_password(const std::string& email, const std::string& code,
                                const std::string& password) {
  const auto address = normalize_email(email);
  if (!address) return bad_request("Enter a valid e-mail address.", "invalid_email");
  if (!valid_password(password)) {
    return bad_request("Passwords are 8 to 72 bytes long.", "invalid_password");
  }
  const auto password_hash = passwords_.hash(password);
  // Codes are mailed in lower case; people may paste them otherwise.
  std::string typed = code;
  std::transform(typed.begin(), typed.end(), typed.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  SessionEndNotice notice(sessions_ended_);
  Transaction tx(database_);
  if (consume_code(tx, "recovery", *address, typed, clock_.now_seconds()) != CodeCheck::kAccepted) {
    tx.commit();
    return bad_request("The recovery code is wrong or has expired.", "invalid_code");
  }
  auto found = find_user(tx, "email", *address);
  if (!found) return bad_request("The recovery code is wrong or has expired.", "invalid_code");
  tx.prepare("UPDATE users SET password_hash = ?2 WHERE id = ?1")
      .bind(1, found->user.id)
      .bind(2, password_hash)
      .run();
  // A reset password ends every signed-in device of the account.
  const auto ended =
      end_sessions(tx, "device_id IN (SELECT id FROM devices WHERE user_id = ?1)", found->user.id);
  tx.commit();
  notice.devices = ended;
  return Done{};
}

}  // namespace tavu::service
