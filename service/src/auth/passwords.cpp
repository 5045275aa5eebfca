/*
 * Wraps libsodium's Argon2id string hashing, with a dummy hash made once at construction so that
 * verify always runs one full check.
 */
#include "auth/passwords.h"

#include <sodium.h>

#include <stdexcept>

namespace tavu::service {

PasswordHasher::PasswordHasher(bool test_mode)
    : ops_limit_(test_mode ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE),
      mem_limit_(test_mode ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE),
      dummy_hash_(hash("tavu-unknown-account")) {}

std::string PasswordHasher::hash(std::string_view password) const {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops_limit_, mem_limit_,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  // out holds the NUL-terminated encoded string, which carries the algorithm, the cost and the
  // salt.
  return out;
}

bool PasswordHasher::verify(const std::string& hash, std::string_view password) const {
  const bool known = !hash.empty();
  // The dummy stands in for an empty hash; known then discards its result.
  const auto& checked = known ? hash : dummy_hash_;
  const bool matches =
      crypto_pwhash_str_verify(checked.c_str(), password.data(), password.size()) == 0;
  return known && matches;
}

}  // namespace tavu::service
