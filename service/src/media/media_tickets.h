#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "util/encoding.h"

namespace tavu::service {

// Short-lived download addresses for elements that cannot send a bearer token: an HMAC over
// the media id and the expiry, under a key of this service kept in the data folder.
class MediaTickets {
 public:
  static constexpr std::int64_t kLifetimeSeconds = 15 * 60;

  explicit MediaTickets(const std::filesystem::path& key_file);

  [[nodiscard]] std::string sign(const std::string& media_id, std::int64_t expires) const;
  [[nodiscard]] bool valid(const std::string& media_id, const std::string& expires,
                           const std::string& signature, std::int64_t now) const;

 private:
  Bytes key_;
};

}  // namespace tavu::service
