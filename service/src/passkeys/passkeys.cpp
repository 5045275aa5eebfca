/*
 * Runs WebAuthn passkey registration and sign-in over SQLite tables. Each ceremony has two calls.
 * A begin call stores a one-time challenge with a purpose, an optional user and an expiry. The
 * matching finish call takes it back out, decodes the base64url fields and hands them to the
 * webauthn checks along with the relying-party id and the allowed origins. Sign-in ends by passing
 * the verified user to Accounts. Passkeys can also be removed by their owner, or several at once
 * with a hashed one-time removal token.
 */
#include "passkeys/passkeys.h"

#include "auth/secrets.h"
#include "auth/validation.h"
#include "util/sha256.h"
#include "util/encoding.h"
#include "util/uuid.h"
#include "webauthn/ceremony.h"
#include "webauthn/checks.h"

namespace tavu::service {
namespace {

// Each challenge is stored with its purpose, so a registration challenge cannot finish a sign-in
// or the reverse.
constexpr const char* kRegister = "register";
constexpr const char* kLogin = "login";

Failure not_found() { return {404, "passkey_not_found", "This passkey is not registered."}; }

// The stored handle of a user, made on first use.
std::string user_handle(Transaction& tx, const std::string& user_id) {
  {
    auto row = tx.prepare("SELECT handle FROM passkey_users WHERE user_id = ?1");
    row.bind(1, user_id);
    if (row.step()) return row.text(0);
  }
  auto handle = new_token();
  tx.prepare("INSERT INTO passkey_users (user_id, handle) VALUES (?1, ?2)")
      .bind(1, user_id)
      .bind(2, handle)
      .run();
  return handle;
}

std::vector<PasskeyRecord> passkeys_of(Transaction& tx, const std::string& user_id) {
  // Ordered by creation time with id as tie-break, so the list is stable between calls and its
  // first entry is the oldest passkey.
  auto row = tx.prepare(
      "SELECT id, name, created_at FROM passkeys WHERE user_id = ?1 ORDER BY created_at, id");
  row.bind(1, user_id);
  std::vector<PasskeyRecord> found;
  while (row.step()) found.push_back({row.text(0), row.text(1), row.integer(2)});
  return found;
}

Result<Bytes> field_bytes(const std::string& text, const char* name) {
  auto bytes = base64url_decode(text);
  // name only labels the error; any decoding failure becomes the webauthn malformed failure.
  if (!bytes) return webauthn::malformed(std::string(name) + " is not base64url");
  return std::move(*bytes);
}

}  // namespace

Passkeys::Passkeys(Database& database, const Clock& clock, Accounts& accounts,
                   PasskeySettings settings)
    : database_(database), clock_(clock), accounts_(accounts), settings_(std::move(settings)) {}

PasskeySettings passkey_settings(const std::string& rp_id, const std::vector<std::string>& origins,
                                 bool test_mode) {
  PasskeySettings settings;
  // An empty rp_id becomes "localhost" only in test mode; otherwise it stays as given.
  settings.rp_id = rp_id.empty() && test_mode ? "localhost" : rp_id;
  settings.origins.insert(origins.begin(), origins.end());
  // With no configured origins, the rp_id's https origin is the default; explicit origins replace
  // this default entirely.
  if (settings.origins.empty() && !rp_id.empty()) settings.origins.insert("https://" + rp_id);
  return settings;
}

// Adds plain-http origins for the service's own host and for localhost on the same port, under the
// mutex that origins() also takes.
void Passkeys::allow_own_origin(const std::string& host, unsigned short port) {
  const auto suffix = ":" + std::to_string(port);
  std::lock_guard lock(origins_mutex_);
  settings_.origins.insert("http://" + host + suffix);
  settings_.origins.insert("http://localhost" + suffix);
}

std::set<std::string> Passkeys::origins() const {
  std::lock_guard lock(origins_mutex_);
  // A copy is returned, so callers can use it after the lock is released.
  return settings_.origins;
}

Status Passkeys::check_enabled() const {
  if (!enabled()) return Failure{404, "passkeys_disabled", "Passkeys are not offered here."};
  return Done{};
}

Result<LoginChallenge> Passkeys::new_challenge(const std::string& purpose,
                                               const std::string& user_id) {
  const auto now = clock_.now_seconds();
  LoginChallenge challenge{new_uuid(), new_token()};
  Transaction tx(database_);
  // Expired challenges are purged whenever a new one is made, so abandoned ceremonies do not pile
  // up.
  tx.prepare("DELETE FROM passkey_challenges WHERE expires <= ?1").bind(1, now).run();
  tx.prepare(
        "INSERT INTO passkey_challenges (id, purpose, challenge, user_id, expires) "
        "VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind(1, challenge.challenge_id)
      .bind(2, purpose)
      .bind(3, challenge.challenge)
      .bind_optional(4, user_id.empty() ? std::nullopt : std::optional(user_id))
      .bind(5, now + kChallengeLifetime)
      .run();
  tx.commit();
  return challenge;
}

Result<std::string> Passkeys::take_challenge(const std::string& id, const std::string& purpose,
                                             const std::string& user_id) {
  Transaction tx(database_);
  std::string challenge;
  {
    auto row = tx.prepare(
        "SELECT challenge FROM passkey_challenges WHERE id = ?1 AND purpose = ?2 AND "
        "COALESCE(user_id, '') = ?3 AND expires > ?4");
    row.bind(1, id).bind(2, purpose).bind(3, user_id).bind(4, clock_.now_seconds());
    if (row.step()) challenge = row.text(0);
  }
  // Used up whatever the outcome: a challenge answers one ceremony only.
  tx.prepare("DELETE FROM passkey_challenges WHERE id = ?1").bind(1, id).run();
  tx.commit();
  // When no row matched, challenge stays empty and is refused here.
  if (challenge.empty()) {
    return webauthn::refused("challenge", "The passkey challenge is unknown or has expired.");
  }
  return challenge;
}

Result<RegistrationChallenge> Passkeys::begin_registration(const Caller& caller) {
  if (auto on = check_enabled(); !on) return on.failure();
  auto user = accounts_.user(caller.user_id);
  if (!user) return user.failure();
  auto challenge = new_challenge(kRegister, caller.user_id);
  if (!challenge) return challenge.failure();
  // The challenge is committed in its own transaction before the handle and the exclusion list are
  // read in a second one.
  RegistrationChallenge answer{challenge->challenge_id, challenge->challenge, {}, *user, {}};
  Transaction tx(database_);
  answer.user_handle = user_handle(tx, caller.user_id);
  // Existing credential ids are sent as exclusions so the authenticator can decline to register a
  // key it already holds here.
  for (auto& passkey : passkeys_of(tx, caller.user_id)) answer.exclude.push_back(passkey.id);
  tx.commit();
  return answer;
}

Result<PasskeyRecord> Passkeys::finish_registration(const Caller& caller,
                                                    const RegistrationAnswer& answer) {
  if (auto on = check_enabled(); !on) return on.failure();
  // An empty name defaults to "Passkey"; any other name goes through normalize_device_name, and an
  // empty result is refused.
  const auto name = answer.name.empty() ? std::optional<std::string>("Passkey")
                                        : normalize_device_name(answer.name);
  if (!name) {
    return bad_request(
        "Passkey names are 1 to 64 characters, one of them visible, without control or "
        "text-direction characters.",
        "invalid_name");
  }
  // Name checks run before the challenge is taken, so a bad name leaves the challenge usable for a
  // retry.
  auto challenge = take_challenge(answer.challenge_id, kRegister, caller.user_id);
  if (!challenge) return challenge.failure();
  auto client_data = field_bytes(answer.client_data_json, "client_data_json");
  if (!client_data) return client_data.failure();
  auto attestation = field_bytes(answer.attestation_object, "attestation_object");
  if (!attestation) return attestation.failure();
  auto created = webauthn::verify_registration({*challenge, settings_.rp_id, origins()},
                                               *client_data, *attestation);
  if (!created) return created.failure();

  // The credential id is stored base64url-encoded; finish_login encodes the asserted id the same
  // way to find it.
  const PasskeyRecord record{base64url_encode(created->credential.id), *name, clock_.now_seconds()};
  Transaction tx(database_);
  {
    auto row = tx.prepare("SELECT 1 FROM passkeys WHERE id = ?1");
    row.bind(1, record.id);
    // Checked across all users: a credential id already registered to anyone is refused with 409.
    if (row.step()) {
      return Failure{409, "passkey_exists", "This passkey is already registered."};
    }
  }
  tx.prepare(
        "INSERT INTO passkeys (id, user_id, name, public_key, sign_count, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, record.id)
      .bind(2, caller.user_id)
      .bind(3, record.name)
      .bind_blob(4, created->credential.public_key)
      .bind(5, std::int64_t{created->sign_count})
      .bind(6, record.created_at)
      .run();
  tx.commit();
  return record;
}

Result<LoginChallenge> Passkeys::begin_login() {
  if (auto on = check_enabled(); !on) return on.failure();
  return new_challenge(kLogin, "");
}

Result<SignIn> Passkeys::finish_login(const Assertion& assertion, const DeviceInfo& device) {
  if (auto on = check_enabled(); !on) return on.failure();
  if (auto checked = accounts_.validate_device(device); !checked) return checked.failure();
  auto challenge = take_challenge(assertion.challenge_id, kLogin, "");
  if (!challenge) return challenge.failure();
  auto id = field_bytes(assertion.id, "id");
  if (!id) return id.failure();
  auto client_data = field_bytes(assertion.client_data_json, "client_data_json");
  if (!client_data) return client_data.failure();
  auto authenticator_data = field_bytes(assertion.authenticator_data, "authenticator_data");
  if (!authenticator_data) return authenticator_data.failure();
  auto signature = field_bytes(assertion.signature, "signature");
  if (!signature) return signature.failure();

  std::string user_id;
  {
    Transaction tx(database_);
    std::string public_key;
    std::int64_t stored_count = 0;
    std::string handle;
    {
      auto row = tx.prepare(
          "SELECT p.user_id, p.public_key, p.sign_count, u.handle FROM passkeys p "
          "JOIN passkey_users u ON u.user_id = p.user_id WHERE p.id = ?1");
      row.bind(1, base64url_encode(*id));
      if (!row.step()) return not_found();
      user_id = row.text(0);
      public_key = row.blob(1);
      stored_count = row.integer(2);
      handle = row.text(3);
    }
    // The authenticator names the account it holds the key for; it must be the key's owner.
    if (!assertion.user_handle.empty() && assertion.user_handle != handle) return not_found();
    auto count = webauthn::verify_assertion(
        {*challenge, settings_.rp_id, origins()}, as_bytes(public_key),
        static_cast<std::uint32_t>(stored_count), *client_data, *authenticator_data, *signature);
    if (!count) return count.failure();
    // The new count is written in the same transaction as the lookup, so the next sign-in is
    // checked against it.
    tx.prepare("UPDATE passkeys SET sign_count = ?2 WHERE id = ?1")
        .bind(1, base64url_encode(*id))
        .bind(2, std::int64_t{*count})
        .run();
    tx.commit();
  }
  // The transaction is committed before the device is signed in, so the new count persists even if
  // sign_in_device fails.
  return accounts_.sign_in_device(user_id, device);
}

std::vector<PasskeyRecord> Passkeys::list(const std::string& user_id) {
  Transaction tx(database_);
  return passkeys_of(tx, user_id);
}

Status Passkeys::remove(const Caller& caller, const std::string& id) {
  Transaction tx(database_);
  tx.prepare("DELETE FROM passkeys WHERE id = ?1 AND user_id = ?2")
      .bind(1, id)
      .bind(2, caller.user_id)
      .run();
  // Exactly one row must go; an unknown id or another user's passkey gives not found, and the
  // deletion is not committed.
  if (tx.changes() != 1) return not_found();
  tx.commit();
  return Done{};
}

std::string Passkeys::issue_removal_token(const std::string& user_id) {
  auto token = new_token();
  const auto now = clock_.now_seconds();
  Transaction tx(database_);
  // Removes expired tokens and any earlier token of this user, so a new token replaces the user's
  // previous one.
  tx.prepare("DELETE FROM passkey_removal_tokens WHERE expires <= ?1 OR user_id = ?2")
      .bind(1, now)
      .bind(2, user_id)
      .run();
  tx.prepare(
        "INSERT INTO passkey_removal_tokens (token_hash, user_id, expires) VALUES (?1, ?2, ?3)")
      .bind(1, sha256_hex(token))
      .bind(2, user_id)
      .bind(3, now + kRemovalTokenLifetime)
      .run();
  tx.commit();
  return token;
}

Result<int> Passkeys::remove_with_token(const std::string& token,
                                        const std::vector<std::string>& ids) {
  // An empty list, or more than kMaxRemovals ids, is refused before the token is looked up, so the
  // token survives this error.
  if (ids.empty() || ids.size() > kMaxRemovals) {
    return bad_request("Name 1 to 100 passkeys to remove.", "invalid_field");
  }
  Transaction tx(database_);
  std::string user_id;
  {
    auto row = tx.prepare(
        "SELECT user_id FROM passkey_removal_tokens WHERE token_hash = ?1 AND expires > ?2");
    row.bind(1, sha256_hex(token)).bind(2, clock_.now_seconds());
    if (!row.step()) {
      return bad_request(
          "The passkey removal has expired. Reset the password again to remove them.",
          "invalid_passkey_removal_token");
    }
    user_id = row.text(0);
  }
  // The token is spent once it is found valid, whatever the ids turn out to match.
  tx.prepare("DELETE FROM passkey_removal_tokens WHERE token_hash = ?1")
      .bind(1, sha256_hex(token))
      .run();
  int removed = 0;
  for (const auto& id : ids) {
    tx.prepare("DELETE FROM passkeys WHERE id = ?1 AND user_id = ?2")
        .bind(1, id)
        .bind(2, user_id)
        .run();
    // Unknown ids or other users' ids add nothing, and a repeated id counts once, so the total can
    // be less than ids.size().
    removed += static_cast<int>(tx.changes());
  }
  tx.commit();
  return removed;
}

}  // namespace tavu::service
