#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "store/database.h"

namespace tavu::service {

enum class CodeCheck { kAccepted, kWrong, kMissing };

// One-time codes (e-mail, recovery, phone), one per (purpose, address); a new one replaces the
// old. They are kept as HMAC-SHA-256 under a secret of this service, bound to their purpose and
// address: six digits hashed bare would be read back from a copy of the database at once.
class OneTimeCodes {
 public:
  static constexpr std::size_t kKeyBytes = 32;
  static constexpr std::int64_t kMaxAttempts = 5;

  // The secret lives in `key_file` (owner-only), made on first start.
  static OneTimeCodes load(const std::filesystem::path& key_file);
  explicit OneTimeCodes(std::span<const std::uint8_t, kKeyBytes> key);
  OneTimeCodes(const OneTimeCodes&) = default;
  OneTimeCodes& operator=(const OneTimeCodes&) = default;
  ~OneTimeCodes();

  void store(Transaction& tx, const std::string& purpose, const std::string& address,
             const std::string& code, std::int64_t expires) const;
  // A right code is used up. A wrong one counts an attempt; after five the code is gone. The
  // caller commits in both cases so wrong attempts are remembered.
  CodeCheck consume(Transaction& tx, const std::string& purpose, const std::string& address,
                    const std::string& code, std::int64_t now) const;

 private:
  [[nodiscard]] std::string mac_hex(const std::string& purpose, const std::string& address,
                                    const std::string& code) const;

  std::array<std::uint8_t, kKeyBytes> key_{};
};

}  // namespace tavu::service
