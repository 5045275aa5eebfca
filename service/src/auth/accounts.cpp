/*
 * Keeps accounts, device sessions and step-up tokens in the database, and checks passwords and
 * e-mailed codes against them. Each operation opens its own Transaction. Password hashing and
 * verifying run outside it, after a short transaction that reads the stored hash where one is
 * needed, so the slow Argon2id work does not hold the database. A session is a devices row plus a
 * device_tokens row that keeps only SHA-256 hashes of the access and refresh tokens. Operations
 * that end sessions go through end_sessions_and_commit and a SessionEndNotice, which tells the
 * sessions_ended_ listener once the transaction is gone.
 */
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

// The display name a phone account gets when none is given.
constexpr const char* kDefaultDisplayName = "Tavu";

// The column order is fixed: read_user reads positions 0 to 5, and find_user takes the hash from
// position 6.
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

// `where` is pasted into the SQL, so callers pass only fixed column names; the key itself is
// bound. Returns the first matching row, or nullopt.
std::optional<StoredUser> find_user(Transaction& tx, std::string_view where,
                                    const std::string& key) {
  auto row = tx.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE " +
                        std::string(where) + " = ?1");
  row.bind(1, key);
  if (!row.step()) return std::nullopt;
  return StoredUser{read_user(row), row.text(6)};
}

// LoginName decides whether the sign-in name is looked up as an e-mail address or as a username.
const char* lookup_column(const LoginName& name) { return name.by_email ? "email" : "username"; }

// True if any row matches. ?2 lets a check skip the account being changed, so keeping one's own
// username is not a clash.
bool taken(Transaction& tx, const char* sql, const std::string& value, const std::string& self) {
  auto row = tx.prepare(sql);
  row.bind(1, value).bind(2, self);
  return row.step();
}

Status email_free(Transaction& tx, const std::string& email, const std::string& self) {
  if (taken(tx, "SELECT 1 FROM users WHERE email = ?1 AND id != ?2", email, self)) {
    return Failure{409, "email_taken", "An account with this e-mail address already exists."};
  }
  return Done{};
}

// The devices of an account that are signed in, but `except`.
std::vector<std::string> signed_in_devices(Transaction& tx, const std::string& user_id,
                                           const std::string& except) {
  // The join on device_tokens limits this to devices that still hold tokens; a signed-out device
  // keeps its devices row but is not listed.
  auto row = tx.prepare(
      "SELECT t.device_id FROM device_tokens t JOIN devices d ON d.id = t.device_id "
      "WHERE d.user_id = ?1 AND d.id != ?2");
  row.bind(1, user_id).bind(2, except);
  std::vector<std::string> devices;
  while (row.step()) devices.push_back(row.text(0));
  return devices;
}

Failure invalid_email() { return bad_request("Enter a valid e-mail address.", "invalid_email"); }

Failure invalid_password() {
  return bad_request("Passwords are 8 to 72 bytes long.", "invalid_password");
}

Failure invalid_email_code() {
  return bad_request("The e-mail code is wrong or has expired.", "invalid_email_code");
}

// 401 says the caller has no valid session or credentials, unlike the 403 failures below, which
// answer a caller who is signed in.
Failure signed_out(std::string code, std::string message) {
  return {401, std::move(code), std::move(message)};
}

Failure wrong_password() { return {403, "invalid_password", "The password is wrong."}; }

Failure user_not_found() { return {404, "not_found", "No such user."}; }

Failure invalid_display_name() {
  return bad_request(
      "Display names are 1 to 64 characters, one of them visible, without control or "
      "text-direction characters.",
      "invalid_display_name");
}

// Validated fields shared by registration and completing a phone account.
struct AccountFields {
  std::string username;
  std::string display_name;
  std::string email;
};

// Checks in a fixed order and reports only the first problem: username, password, display name,
// e-mail, then that a code was given at all. The code itself is checked later, inside the
// transaction.
Result<AccountFields> check_account_fields(const std::string& username, const std::string& password,
                                           const std::string& display_name,
                                           const std::string& email, const std::string& code) {
  const auto name = normalize_username(username);
  if (!name) {
    return bad_request("Usernames are 3 to 32 characters: letters, digits, '_' and '.'.",
                       "invalid_username");
  }
  if (!valid_password(password)) return invalid_password();
  // An empty display name falls back to the normalized username.
  const auto shown = display_name.empty() ? name : normalize_display_name(display_name);
  if (!shown) return invalid_display_name();
  const auto address = normalize_email(email);
  if (!address) return invalid_email();
  if (code.empty()) return invalid_email_code();
  return AccountFields{*name, *shown, *address};
}

// Username and e-mail must be free (other than for the account itself).
Status check_unique(Transaction& tx, const AccountFields& fields, const std::string& self) {
  if (taken(tx, "SELECT 1 FROM users WHERE username = ?1 AND id != ?2", fields.username, self)) {
    return Failure{409, "username_taken", "This username is already taken."};
  }
  return email_free(tx, fields.email, self);
}

}  // namespace

Failure step_up_required() {
  return {403, "step_up_required", "Confirm your password to continue."};
}

Failure credentials_already_set() {
  return {409, "credentials_already_set",
          "This account already has a username and password; change them in Settings."};
}

// Tells the listener, when it goes, of the devices whose sessions an operation ended. Declared
// before the operation's transaction, it goes after it: the listener uses the database too.
class SessionEndNotice {
 public:
  // Keeps only a reference to the listener, so the Accounts member must outlive the notice; it
  // does, since each notice is a local in an Accounts method.
  explicit SessionEndNotice(const Accounts::SessionsEnded& listener) : listener_(listener) {}
  SessionEndNotice(const SessionEndNotice&) = delete;
  SessionEndNotice& operator=(const SessionEndNotice&) = delete;
  ~SessionEndNotice() {
    // devices stays empty unless end_sessions_and_commit reached its commit, so an operation that
    // fails or returns early tells nobody.
    if (devices.empty() || !listener_) return;
    try {
      // Errors are caught because this runs in a destructor, where an escaping exception would
      // terminate the process.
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

Accounts::Accounts(Database& database, const Clock& clock, const PasswordHasher& passwords,
                   Mailbox& mailbox, const OneTimeCodes& codes)
    : database_(database), clock_(clock), passwords_(passwords), mailbox_(mailbox), codes_(codes) {}

// Deletes each device's step-up and session tokens and keeps only the devices that actually had a
// token row, then commits and hands that list to the notice. The commit comes before the notice is
// filled, so listeners hear only of sessions that are really gone. For example, three devices, one
// already signed out, report two.
std::vector<std::string> Accounts::end_sessions_and_commit(
    Transaction& tx, const std::vector<std::string>& device_ids, SessionEndNotice& notice) {
  std::vector<std::string> ended;
  for (const auto& device_id : device_ids) {
    tx.prepare("DELETE FROM step_up_tokens WHERE device_id = ?1").bind(1, device_id).run();
    tx.prepare("DELETE FROM device_tokens WHERE device_id = ?1").bind(1, device_id).run();
    if (tx.changes() > 0) ended.push_back(device_id);
  }
  tx.commit();
  notice.devices = ended;
  return ended;
}

// Sends a notice of `kind` with an empty code field; an account without an e-mail address gets
// none.
void Accounts::notify(const std::optional<std::string>& address, const char* kind) {
  if (address) mailbox_.deliver({*address, kind, "", clock_.now_seconds()});
}

// The identity key is optional, but when given it must be base64 of exactly 32 bytes.
Status Accounts::check_device(const DeviceInfo& device) const {
  if (!valid_platform(device.platform)) return bad_request("Unknown platform.", "invalid_platform");
  if (!normalize_device_name(device.device_name)) {
    return bad_request(
        "Device names are 1 to 64 characters, one of them visible, without control or "
        "text-direction characters.",
        "invalid_device_name");
  }
  if (device.identity_pubkey && !valid_key(*device.identity_pubkey, 32)) {
    return bad_request("identity_pubkey must be a base64 32-byte key.", "invalid_key");
  }
  return Done{};
}

// Writes a new device row and its token row with a fresh id and fresh tokens. Only SHA-256 hashes
// of the tokens are stored, so the plain tokens exist only in the returned SignIn. The caller
// commits.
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
  // Hashed before the transaction opens, so the slow hash does not hold the database.
  const auto password_hash = passwords_.hash(registration.password);

  Transaction tx(database_);
  if (codes_.consume(tx, "email", fields->email, registration.email_code, clock_.now_seconds()) !=
      CodeCheck::kAccepted) {
    // Committed even when the code is rejected, so whatever consume recorded for the failed try is
    // kept.
    tx.commit();
    return invalid_email_code();
  }
  // Returning uncommitted keeps the code for another try with other names.
  if (auto unique = check_unique(tx, *fields, ""); !unique) return unique.failure();
  // credentials_set true and is_admin false: a registered account starts out with a username and a
  // password.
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

// Looks the name up by e-mail address or username; no password is checked.
std::optional<std::string> Accounts::account_id(const LoginName& name) {
  Transaction tx(database_);
  auto found = find_user(tx, lookup_column(name), name.key);
  if (!found) return std::nullopt;
  return found->user.id;
}

Result<SignIn> Accounts::login(const std::string& username_or_email, const std::string& password,
                               const DeviceInfo& device) {
  if (auto checked = check_device(device); !checked) return checked.failure();
  // A name that does not normalize leaves found empty and falls through to the same verify and the
  // same failure as an unknown account.
  const auto name = normalize_login_name(username_or_email);
  std::optional<StoredUser> found;
  if (name) {
    Transaction tx(database_);
    found = find_user(tx, lookup_column(*name), name->key);
  }
  // Hashing runs outside the database lock, and costs the same for unknown accounts and
  // accounts without a password (an empty hash).
  const bool matches = passwords_.verify(found ? found->password_hash : std::string(), password);
  // One message for an unknown name and for a wrong password, so the answer does not tell which it
  // was.
  if (!found || !matches) {
    return signed_out("invalid_credentials", "Wrong username or password.");
  }
  // A second transaction, because the first was closed before hashing.
  Transaction tx(database_);
  auto session = open_session(tx, found->user, device);
  tx.commit();
  return session;
}

// Rotates both tokens of a session. The refresh token must match and be unexpired, and afterwards
// the old pair no longer matches, so each refresh token works only once. The device id stays the
// same.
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

// An unknown refresh token finds no device, so nothing is deleted and no one is told; logout never
// reports a failure.
void Accounts::logout(const std::string& refresh_token) {
  SessionEndNotice notice(sessions_ended_);
  Transaction tx(database_);
  std::vector<std::string> device;
  {
    auto row = tx.prepare("SELECT device_id FROM device_tokens WHERE refresh_hash = ?1");
    row.bind(1, sha256_hex(refresh_token));
    if (row.step()) device.push_back(row.text(0));
  }
  end_sessions_and_commit(tx, device, notice);
}

// Uses the refresh expiry, so a device whose access token has lapsed but that can still refresh
// counts as signed in.
bool Accounts::signed_in(const std::string& device_id) {
  Transaction tx(database_);
  auto row =
      tx.prepare("SELECT 1 FROM device_tokens WHERE device_id = ?1 AND refresh_expires > ?2");
  row.bind(1, device_id).bind(2, clock_.now_seconds());
  return row.step();
}

// Access tokens are matched by their hash and must be unexpired; the result names the user and the
// device.
Result<Caller> Accounts::authenticate(const std::string& access_token) {
  Transaction tx(database_);
  auto row = tx.prepare(
      "SELECT d.user_id, d.id FROM device_tokens t JOIN devices d ON d.id = t.device_id "
      "WHERE t.access_hash = ?1 AND t.access_expires > ?2");
  row.bind(1, sha256_hex(access_token)).bind(2, clock_.now_seconds());
  if (!row.step()) return signed_out("unauthorized", "Sign in to continue.");
  return Caller{row.text(0), row.text(1)};
}

// The lookup transaction ends before verify, which keeps hashing outside the database. An account
// that is gone or has an empty hash gets the same 403.
Status Accounts::confirm_password(const Caller& caller, const std::string& password) {
  std::optional<StoredUser> found;
  {
    Transaction tx(database_);
    found = find_user(tx, "id", caller.user_id);
  }
  if (!found || !passwords_.verify(found->password_hash, password)) return wrong_password();
  return Done{};
}

Result<std::string> Accounts::step_up(const Caller& caller, const std::string& password) {
  if (auto confirmed = confirm_password(caller, password); !confirmed) return confirmed.failure();
  auto token = new_token();
  Transaction tx(database_);
  // Expired step-up tokens are pruned each time a new one is issued, so the table does not keep
  // them.
  tx.prepare("DELETE FROM step_up_tokens WHERE expires <= ?1").bind(1, clock_.now_seconds()).run();
  tx.prepare("INSERT INTO step_up_tokens (token_hash, device_id, expires) VALUES (?1, ?2, ?3)")
      .bind(1, sha256_hex(token))
      .bind(2, caller.device_id)
      .bind(3, clock_.now_seconds() + kStepUpLifetime)
      .run();
  tx.commit();
  return token;
}

// Spends a step-up token. It must belong to the caller's device and be unexpired, and the delete
// makes it single-use, so a second try gets step_up_required.
Status Accounts::consume_step_up(const Caller& caller, const std::string& token) {
  Transaction tx(database_);
  tx.prepare("DELETE FROM step_up_tokens WHERE token_hash = ?1 AND device_id = ?2 AND expires > ?3")
      .bind(1, sha256_hex(token))
      .bind(2, caller.device_id)
      .bind(3, clock_.now_seconds())
      .run();
  const bool used = tx.changes() == 1;
  tx.commit();
  if (!used) return step_up_required();
  return Done{};
}

// The same test as consume_step_up, but without deleting the token, so it can still be spent
// afterwards.
Status Accounts::check_step_up(const Caller& caller, const std::string& token) {
  Transaction tx(database_);
  auto row = tx.prepare(
      "SELECT 1 FROM step_up_tokens WHERE token_hash = ?1 AND device_id = ?2 AND expires > ?3");
  row.bind(1, sha256_hex(token)).bind(2, caller.device_id).bind(3, clock_.now_seconds());
  if (!row.step()) return step_up_required();
  return Done{};
}

Result<User> Accounts::user(const std::string& user_id) {
  Transaction tx(database_);
  auto found = find_user(tx, "id", user_id);
  if (!found) return user_not_found();
  return found->user;
}

// Opens a session for a given user id; no password or code is checked here.
Result<SignIn> Accounts::sign_in_device(const std::string& user_id, const DeviceInfo& device) {
  if (auto checked = check_device(device); !checked) return checked.failure();
  Transaction tx(database_);
  auto found = find_user(tx, "id", user_id);
  if (!found) return user_not_found();
  auto session = open_session(tx, found->user, device);
  tx.commit();
  return session;
}

// False both when the device is unknown and when no rotation is flagged.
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
  // Storing a new key clears the rotation flag that rotate_identity reports.
  tx.prepare("UPDATE devices SET identity_pubkey = ?2, rotate_identity = 0 WHERE id = ?1")
      .bind(1, caller.device_id)
      .bind(2, identity_pubkey)
      .run();
  tx.commit();
  return Done{};
}

// Gives a username, password and e-mail address to an account made without them (credentials_set
// 0, as phone_account makes). The UPDATE's credentials_set = 0 condition makes a second call, or a
// race with another one, end in credentials_already_set.
Result<User> Accounts::set_credentials(const Caller& caller, const Credentials& credentials) {
  auto fields =
      check_account_fields(credentials.username, credentials.password, credentials.display_name,
                           credentials.email, credentials.email_code);
  if (!fields) return fields.failure();
  const auto password_hash = passwords_.hash(credentials.password);

  Transaction tx(database_);
  if (codes_.consume(tx, "email", fields->email, credentials.email_code, clock_.now_seconds()) !=
      CodeCheck::kAccepted) {
    tx.commit();
    return invalid_email_code();
  }
  // Returning uncommitted keeps the code for another try.
  if (auto unique = check_unique(tx, *fields, caller.user_id); !unique) return unique.failure();
  tx.prepare(
        "UPDATE users SET username = ?2, email = ?3, display_name = ?4, password_hash = ?5, "
        "credentials_set = 1 WHERE id = ?1 AND credentials_set = 0")
      .bind(1, caller.user_id)
      .bind(2, fields->username)
      .bind(3, fields->email)
      .bind(4, fields->display_name)
      .bind(5, password_hash)
      .run();
  if (tx.changes() != 1) return credentials_already_set();
  auto updated = find_user(tx, "id", caller.user_id);
  tx.commit();
  return updated->user;
}

// Verifies the current password, stores the new hash, ends every other signed-in session and
// returns how many were ended; the caller's own device stays signed in. With four devices signed
// in, the result is 3.
Result<int> Accounts::change_password(const Caller& caller, const std::string& current_password,
                                      const std::string& new_password) {
  if (!valid_password(new_password)) return invalid_password();
  std::optional<StoredUser> found;
  {
    Transaction tx(database_);
    found = find_user(tx, "id", caller.user_id);
  }
  if (!found || !passwords_.verify(found->password_hash, current_password)) {
    return wrong_password();
  }
  // Hashed with no transaction open; the compare-and-set below catches any change made in the
  // meantime.
  const auto password_hash = passwords_.hash(new_password);
  SessionEndNotice notice(sessions_ended_);
  Transaction tx(database_);
  // Only over the password just confirmed: a change or reset in between wins.
  tx.prepare("UPDATE users SET password_hash = ?2 WHERE id = ?1 AND password_hash = ?3")
      .bind(1, caller.user_id)
      .bind(2, password_hash)
      .bind(3, found->password_hash)
      .run();
  if (tx.changes() != 1) return wrong_password();
  const auto others = signed_in_devices(tx, caller.user_id, caller.device_id);
  const auto ended = end_sessions_and_commit(tx, others, notice);
  notify(found->user.email, "password_changed");
  return static_cast<int>(ended.size());
}

// The code must have been sent to the new address, and consuming it confirms the change.
Result<User> Accounts::change_email(const Caller& caller, const std::string& email,
                                    const std::string& email_code) {
  const auto address = normalize_email(email);
  if (!address) return invalid_email();
  Transaction tx(database_);
  auto found = find_user(tx, "id", caller.user_id);
  if (!found) return user_not_found();
  if (codes_.consume(tx, "email", *address, email_code, clock_.now_seconds()) !=
      CodeCheck::kAccepted) {
    tx.commit();
    return invalid_email_code();
  }
  // Returning uncommitted keeps the code; only its holder learns that the address is taken.
  if (auto free = email_free(tx, *address, caller.user_id); !free) return free.failure();
  tx.prepare("UPDATE users SET email = ?2 WHERE id = ?1")
      .bind(1, caller.user_id)
      .bind(2, *address)
      .run();
  auto updated = find_user(tx, "id", caller.user_id);
  tx.commit();
  // The old address is told only when the address really changed, and only if there was an old
  // one.
  if (found->user.email != address) notify(found->user.email, "email_changed");
  return updated->user;
}

// Returns the account already tied to this phone, unchanged, or makes one. An existing account's
// display name is not updated to the one given.
Result<User> Accounts::phone_account(const std::string& phone, const std::string& display_name) {
  const auto shown = display_name.empty() ? std::optional<std::string>(kDefaultDisplayName)
                                          : normalize_display_name(display_name);
  if (!shown) return invalid_display_name();
  Transaction tx(database_);
  {
    auto row = tx.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE phone = ?1");
    row.bind(1, phone);
    if (row.step()) return read_user(row);
  }
  std::string username;
  do {
    // Random usernames, "p" followed by two numeric codes, are drawn until one is free within this
    // transaction.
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

// Stores the code and commits, then mails it outside the transaction; the code is also returned to
// the caller.
Result<std::string> Accounts::send_email_code(const std::string& email) {
  const auto address = normalize_email(email);
  if (!address) return invalid_email();
  auto code = new_numeric_code();
  const auto now = clock_.now_seconds();
  {
    Transaction tx(database_);
    codes_.store(tx, "email", *address, code, now + kEmailCodeLifetime);
    tx.commit();
  }
  mailbox_.deliver({*address, "email_code", code, now});
  return code;
}

// An address with no account gets the same Done and no mail, so the answer does not reveal whether
// the account exists.
Status Accounts::send_recovery_code(const std::string& email) {
  const auto address = normalize_email(email);
  if (!address) return invalid_email();
  const auto now = clock_.now_seconds();
  const auto code = new_recovery_code();
  {
    Transaction tx(database_);
    if (!find_user(tx, "email", *address)) return Done{};
    codes_.store(tx, "recovery", *address, code, now + kRecoveryCodeLifetime);
    tx.commit();
  }
  mailbox_.deliver({*address, "recovery_code", code, now});
  return Done{};
}

Result<std::string> Accounts::reset_password(const std::string& email, const std::string& code,
                                             const std::string& password) {
  const auto address = normalize_email(email);
  if (!address) return invalid_email();
  if (!valid_password(password)) return invalid_password();
  const auto password_hash = passwords_.hash(password);
  // Codes are mailed in lower case; people may paste them otherwise.
  std::string typed = code;
  std::transform(typed.begin(), typed.end(), typed.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto invalid_code = [] {
    return bad_request("The recovery code is wrong or has expired.", "invalid_code");
  };
  SessionEndNotice notice(sessions_ended_);
  Transaction tx(database_);
  if (codes_.consume(tx, "recovery", *address, typed, clock_.now_seconds()) !=
      CodeCheck::kAccepted) {
    tx.commit();
    return invalid_code();
  }
  auto found = find_user(tx, "email", *address);
  // A valid code for an address whose account is gone is answered like a wrong code.
  if (!found) return invalid_code();
  tx.prepare("UPDATE users SET password_hash = ?2 WHERE id = ?1")
      .bind(1, found->user.id)
      .bind(2, password_hash)
      .run();
  // A reset password ends every signed-in device of the account.
  end_sessions_and_commit(tx, signed_in_devices(tx, found->user.id, ""), notice);
  return found->user.id;
}

}  // namespace tavu::service
