#include "auth/codes.h"

#include <sodium.h>

#include "util/sha256.h"

namespace tavu::service {
namespace {
constexpr std::int64_t kMaxAttempts = 5;
}

void store_code(Transaction& tx, const std::string& purpose, const std::string& address,
                const std::string& code, std::int64_t expires) {
  tx.prepare(
        "INSERT INTO codes (purpose, address, code_hash, expires, attempts) VALUES (?1, ?2, ?3, "
        "?4, 0) ON CONFLICT (purpose, address) DO UPDATE SET code_hash = ?3, expires = ?4, "
        "attempts = 0")
      .bind(1, purpose)
      .bind(2, address)
      .bind(3, sha256_hex(code))
      .bind(4, expires)
      .run();
}

CodeCheck consume_code(Transaction& tx, const std::string& purpose, const std::string& address,
                       const std::string& code, std::int64_t now) {
  std::string stored_hash;
  std::int64_t expires = 0;
  {
    auto row =
        tx.prepare("SELECT code_hash, expires FROM codes WHERE purpose = ?1 AND address = ?2");
    row.bind(1, purpose).bind(2, address);
    if (!row.step()) return CodeCheck::kMissing;
    stored_hash = row.text(0);
    expires = row.integer(1);
  }
  const std::string given_hash = sha256_hex(code);
  const bool matches = given_hash.size() == stored_hash.size() &&
                       sodium_memcmp(given_hash.data(), stored_hash.data(), given_hash.size()) == 0;
  if (expires <= now) {
    tx.prepare("DELETE FROM codes WHERE purpose = ?1 AND address = ?2")
        .bind(1, purpose)
        .bind(2, address)
        .run();
    return CodeCheck::kMissing;
  }
  if (matches) {
    tx.prepare("DELETE FROM codes WHERE purpose = ?1 AND address = ?2")
        .bind(1, purpose)
        .bind(2, address)
        .run();
    return CodeCheck::kAccepted;
  }
  tx.prepare("UPDATE codes SET attempts = attempts + 1 WHERE purpose = ?1 AND address = ?2")
      .bind(1, purpose)
      .bind(2, address)
      .run();
  tx.prepare("DELETE FROM codes WHERE purpose = ?1 AND address = ?2 AND attempts >= ?3")
      .bind(1, purpose)
      .bind(2, address)
      .bind(3, kMaxAttempts)
      .run();
  return CodeCheck::kWrong;
}

}  // namespace tavu::service
