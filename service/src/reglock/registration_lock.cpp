/*
 * Stores one PIN hash per user in reglocks and short-lived sign-in tokens in reglock_tokens; each
 * call opens its own transaction. PINs are checked through the PasswordHasher. Tokens are kept
 * only as SHA-256 hashes, so the plain token exists only in what issue_token returns. token_valid
 * checks a token without using it up, and drop_tokens removes all of a number's tokens at once.
 */
#include "reglock/registration_lock.h"

#include "auth/secrets.h"
#include "util/sha256.h"

namespace tavu::service {
namespace {

Status check_pin_format(const std::string& pin) {
  // Sizes are bytes of the string, so a PIN of multibyte characters reaches the limits sooner than
  // its character count suggests.
  if (pin.size() < RegistrationLock::kMinPin || pin.size() > RegistrationLock::kMaxPin) {
    return bad_request("The PIN is 6 to 64 characters long.", "invalid_pin");
  }
  return Done{};
}

}  // namespace

Failure reglock_needed() {
  return {403, "reglock", "This account is protected by a registration lock. Enter its PIN."};
}

Failure reglock_wrong() { return {403, "reglock_wrong", "The registration lock PIN is wrong."}; }

RegistrationLock::RegistrationLock(Database& database, const Clock& clock,
                                   const PasswordHasher& passwords)
    : database_(database), clock_(clock), passwords_(passwords) {}

std::optional<std::string> RegistrationLock::pin_hash(const std::string& user_id) {
  // A read-only lookup: the transaction is never committed. No row means the account has no lock.
  Transaction tx(database_);
  auto row = tx.prepare("SELECT pin_hash FROM reglocks WHERE user_id = ?1");
  row.bind(1, user_id);
  if (!row.step()) return std::nullopt;
  return row.text(0);
}

bool RegistrationLock::enabled(const std::string& user_id) { return pin_hash(user_id).has_value(); }

Status RegistrationLock::enable(const std::string& user_id, const std::string& pin,
                                const std::optional<std::string>& current_pin) {
  if (auto format = check_pin_format(pin); !format) return format;
  // The format is checked first, so a malformed new PIN fails with invalid_pin even when the
  // current PIN is missing or wrong. With a lock in place, leaving out current_pin gives 409, and
  // a wrong one gives reglock_wrong.
  if (const auto stored = pin_hash(user_id)) {
    if (!current_pin) {
      return Failure{409, "reglock_enabled",
                     "The registration lock is already on. Give the current PIN to change it."};
    }
    if (!passwords_.verify(*stored, *current_pin)) return reglock_wrong();
  }
  // Hashing runs outside the database lock.
  const auto hash = passwords_.hash(pin);
  Transaction tx(database_);
  // The one upsert both turns the lock on and replaces an existing PIN, refreshing updated_at
  // either way.
  tx.prepare(
        "INSERT INTO reglocks (user_id, pin_hash, updated_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (user_id) DO UPDATE SET pin_hash = ?2, updated_at = ?3")
      .bind(1, user_id)
      .bind(2, hash)
      .bind(3, clock_.now_seconds())
      .run();
  tx.commit();
  return Done{};
}

Status RegistrationLock::disable(const std::string& user_id, const std::string& pin) {
  const auto stored = pin_hash(user_id);
  // Disabling an account that has no lock succeeds without checking the PIN.
  if (!stored) return Done{};
  if (!passwords_.verify(*stored, pin)) return reglock_wrong();
  Transaction tx(database_);
  tx.prepare("DELETE FROM reglocks WHERE user_id = ?1").bind(1, user_id).run();
  tx.commit();
  return Done{};
}

Status RegistrationLock::check_pin(const std::string& user_id, const std::string& pin) {
  const auto stored = pin_hash(user_id);
  if (stored && !passwords_.verify(*stored, pin)) return reglock_wrong();
  return Done{};
}

std::string RegistrationLock::issue_token(const std::string& phone) {
  auto token = new_token();
  const auto now = clock_.now_seconds();
  Transaction tx(database_);
  // Expired tokens of every number are swept on each issue, which keeps the table from growing.
  tx.prepare("DELETE FROM reglock_tokens WHERE expires <= ?1").bind(1, now).run();
  tx.prepare("INSERT INTO reglock_tokens (token_hash, phone, expires) VALUES (?1, ?2, ?3)")
      .bind(1, sha256_hex(token))
      .bind(2, phone)
      .bind(3, now + kTokenLifetime)
      .run();
  tx.commit();
  return token;
}

bool RegistrationLock::token_valid(const std::string& phone, const std::string& token) {
  Transaction tx(database_);
  auto row = tx.prepare(
      "SELECT 1 FROM reglock_tokens WHERE token_hash = ?1 AND phone = ?2 AND expires > ?3");
  row.bind(1, sha256_hex(token)).bind(2, phone).bind(3, clock_.now_seconds());
  // The token stays valid until it expires or drop_tokens removes it. One issued at 1000 expires
  // at 1600: it passes at 1599 and fails from 1600 on.
  return row.step();
}

void RegistrationLock::drop_tokens(const std::string& phone) {
  Transaction tx(database_);
  tx.prepare("DELETE FROM reglock_tokens WHERE phone = ?1").bind(1, phone).run();
  tx.commit();
}

}  // namespace tavu::service
