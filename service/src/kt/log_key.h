#pragma once

#include <array>
#include <filesystem>
#include <span>

#include "kt/tree_head.h"

namespace tavu::service {

// The log's Ed25519 signing key. It is made once, kept in the data folder, and never replaced:
// clients pin its public half, so a new key would look like a forged log.
class LogKey {
 public:
  // Reads the key file; creates it only when `may_create` (a log that has never signed).
  static LogKey load(const std::filesystem::path& file, bool may_create);
  static LogKey from_seed(std::span<const std::uint8_t, 32> seed);

  LogKey(const LogKey&) = delete;
  LogKey& operator=(const LogKey&) = delete;
  LogKey(LogKey&& other) noexcept;
  LogKey& operator=(LogKey&&) = delete;
  ~LogKey();

  [[nodiscard]] const PublicKey& public_key() const { return public_key_; }
  [[nodiscard]] Signature sign(std::span<const std::uint8_t> message) const;

 private:
  LogKey() = default;
  std::array<std::uint8_t, 64> secret_key_{};
  PublicKey public_key_{};
};

}  // namespace tavu::service
