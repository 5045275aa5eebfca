/*
 * Keeps one-time codes as keyed HMAC-SHA-256 hex, one row per purpose and address, using the
 * caller's Transaction. store upserts a code's MAC, its expiry and a zeroed attempt count. consume
 * reads the row back and then does one of three things: accepts the code and deletes it, drops it
 * when expired, or counts a miss and drops it at the limit. The key is wiped when an object is
 * destroyed.
 */
#include "auth/codes.h"

#include <sodium.h>

#include <algorithm>

#include "util/encoding.h"
#include "util/secret_file.h"

namespace tavu::service {
namespace {

// Removes the row for this purpose and address if there is one; consume uses it both for spent
// codes and for expired ones.
void delete_code(Transaction& tx, const std::string& purpose, const std::string& address) {
  tx.prepare("DELETE FROM codes WHERE purpose = ?1 AND address = ?2")
      .bind(1, purpose)
      .bind(2, address)
      .run();
}

}  // namespace

OneTimeCodes OneTimeCodes::load(const std::filesystem::path& key_file) {
  auto secret = load_or_make_secret(key_file, kKeyBytes);
  OneTimeCodes codes(std::span<const std::uint8_t, kKeyBytes>(secret.data(), kKeyBytes));
  // The local copy is wiped as soon as the key sits in the object; the object's own copy is wiped
  // by the destructor.
  sodium_memzero(secret.data(), secret.size());
  return codes;
}

OneTimeCodes::OneTimeCodes(std::span<const std::uint8_t, kKeyBytes> key) {
  std::copy(key.begin(), key.end(), key_.begin());
}

OneTimeCodes::~OneTimeCodes() { sodium_memzero(key_.data(), key_.size()); }

std::string OneTimeCodes::mac_hex(const std::string& purpose, const std::string& address,
                                  const std::string& code) const {
  // A zero byte ends each field; only the last, the typed code, could hold one itself.
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key_.data(), key_.size());
  // Each field is hashed together with its terminating zero (size plus one), so "ab" then "c" and
  // "a" then "bc" give different MACs.
  for (const auto* field : {&purpose, &address, &code}) {
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(field->data()),
                                  field->size() + 1);
  }
  std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> mac{};
  crypto_auth_hmacsha256_final(&state, mac.data());
  sodium_memzero(&state, sizeof state);
  return hex_encode(mac);
}

void OneTimeCodes::store(Transaction& tx, const std::string& purpose, const std::string& address,
                         const std::string& code, std::int64_t expires) const {
  // Replacing an existing code also resets its attempts, so each new code gets the full number of
  // tries.
  tx.prepare(
        "INSERT INTO codes (purpose, address, code_hash, expires, attempts) VALUES (?1, ?2, ?3, "
        "?4, 0) ON CONFLICT (purpose, address) DO UPDATE SET code_hash = ?3, expires = ?4, "
        "attempts = 0")
      .bind(1, purpose)
      .bind(2, address)
      .bind(3, mac_hex(purpose, address, code))
      .bind(4, expires)
      .run();
}

CodeCheck OneTimeCodes::consume(Transaction& tx, const std::string& purpose,
                                const std::string& address, const std::string& code,
                                std::int64_t now) const {
  std::string stored_mac;
  std::int64_t expires = 0;
  {
    auto row =
        tx.prepare("SELECT code_hash, expires FROM codes WHERE purpose = ?1 AND address = ?2");
    row.bind(1, purpose).bind(2, address);
    if (!row.step()) return CodeCheck::kMissing;
    stored_mac = row.text(0);
    expires = row.integer(1);
  }
  // An expired code is removed and reported as missing, not wrong, so it never counts as an
  // attempt.
  if (expires <= now) {
    delete_code(tx, purpose, address);
    return CodeCheck::kMissing;
  }
  const auto given_mac = mac_hex(purpose, address, code);
  // Lengths are checked first because sodium_memcmp compares a fixed count of bytes, in time that
  // does not depend on their content.
  if (given_mac.size() == stored_mac.size() &&
      sodium_memcmp(given_mac.data(), stored_mac.data(), given_mac.size()) == 0) {
    delete_code(tx, purpose, address);
    return CodeCheck::kAccepted;
  }
  tx.prepare("UPDATE codes SET attempts = attempts + 1 WHERE purpose = ?1 AND address = ?2")
      .bind(1, purpose)
      .bind(2, address)
      .run();
  // Example: with kMaxAttempts at 5, the fifth wrong try raises attempts to 5 and deletes the row,
  // so a sixth try gets kMissing.
  tx.prepare("DELETE FROM codes WHERE purpose = ?1 AND address = ?2 AND attempts >= ?3")
      .bind(1, purpose)
      .bind(2, address)
      .bind(3, kMaxAttempts)
      .run();
  return CodeCheck::kWrong;
}

}  // namespace tavu::service
