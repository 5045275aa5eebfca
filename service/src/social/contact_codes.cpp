/*
 * Issues and resolves contact codes, stored as SHA-256 hashes in contact_codes with their owner
 * and expiry. issue and rotate both call insert inside a transaction of their own. In rotate,
 * deleting the owner's codes and inserting the new one therefore commit together.
 */
#include "social/contact_codes.h"

#include "auth/secrets.h"
#include "util/sha256.h"

namespace tavu::service {

ContactCodes::ContactCodes(Database& database, const Clock& clock)
    : database_(database), clock_(clock) {}

ContactCodes::Code ContactCodes::insert(Transaction& tx, const std::string& user_id) {
  const auto now = clock_.now_seconds();
  // Every user's expired codes are swept on each insert.
  tx.prepare("DELETE FROM contact_codes WHERE expires_at <= ?1").bind(1, now).run();
  // expires_in is the constant lifetime, not read back from the row.
  Code code{new_token(), kLifetimeSeconds};
  tx.prepare("INSERT INTO contact_codes (token_hash, user_id, expires_at) VALUES (?1, ?2, ?3)")
      .bind(1, sha256_hex(code.token))
      .bind(2, user_id)
      .bind(3, now + kLifetimeSeconds)
      .run();
  return code;
}

ContactCodes::Code ContactCodes::issue(const std::string& user_id) {
  Transaction tx(database_);
  auto code = insert(tx, user_id);
  tx.commit();
  return code;
}

ContactCodes::Code ContactCodes::rotate(const std::string& user_id) {
  Transaction tx(database_);
  tx.prepare("DELETE FROM contact_codes WHERE user_id = ?1").bind(1, user_id).run();
  auto code = insert(tx, user_id);
  tx.commit();
  return code;
}

Result<std::string> ContactCodes::owner(const std::string& token, const std::string& caller_id) {
  Transaction tx(database_);
  auto row =
      tx.prepare("SELECT user_id FROM contact_codes WHERE token_hash = ?1 AND expires_at > ?2");
  row.bind(1, sha256_hex(token)).bind(2, clock_.now_seconds());
  // Unknown, expired and rotated codes all end up here. A code made at 500 expires at 590 and
  // fails from 590 on.
  if (!row.step()) {
    return Failure{410, "code_expired",
                   "This code has expired or was replaced; ask for a new one."};
  }
  auto user_id = row.text(0);
  // Checked only after the code is found live, so one's own expired code gives 410, not 400.
  if (user_id == caller_id) return bad_request("This is your own code.", "own_code");
  return user_id;
}

std::string add_link(const std::string& username, const std::string& user_id,
                     const std::string& token) {
  // Usernames (a-z, 0-9, "_", "."), ids and tokens (base64url) need no escaping in a query.
  return "tavu://add?u=" + username + "&id=" + user_id + "&t=" + token;
}

}  // namespace tavu::service
