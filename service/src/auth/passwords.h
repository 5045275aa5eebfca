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
  [[nodiscard]] bool verify(const std::string& hash, std::string_view password) const;
  // Burns the same time as a verify, so unknown accounts cannot be told apart by timing.
  void verify_nothing(std::string_view password) const;

 private:
  unsigned long long ops_limit_;
  std::size_t mem_limit_;
  std::string dummy_hash_;
};

}  // namespace tavu::service
