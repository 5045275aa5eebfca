#pragma once

#include <string>
#include <string_view>

namespace tavu::service {

// Argon2id password hashes in libsodium's self-describing string form.
class PasswordHasher {
 public:
  // Test mode uses the smallest cost so suites stay fast; stored hashes carry their own cost.
  explicit PasswordHasher(bool test_mode);

  [[nodiscard]] std::string hash(std::string_view password) const;
  // An empty hash (no account, or an account without a password) never matches but costs the
  // same time, so such accounts cannot be told apart by timing.
  [[nodiscard]] bool verify(const std::string& hash, std::string_view password) const;

 private:
  unsigned long long ops_limit_;
  std::size_t mem_limit_;
  std::string dummy_hash_;
};

}  // namespace tavu::service
