#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tavu::service::calls {

// What GET /v1/calls/ice hands out: STUN and TURN addresses, and how long a TURN credential lasts.
struct IceSettings {
  std::vector<std::string> stun_urls;
  std::vector<std::string> turn_urls;
  std::string turn_secret;  // shared with the TURN server
  std::int64_t credential_seconds = 3600;
  bool relay_only = false;  // clients use only relayed candidates (no address leaves the relay)
};

// The TURN REST form the relay checks itself: the user name "expiry:user", the password its
// HMAC-SHA1 under the shared secret in standard base64.
struct TurnCredential {
  std::string username;
  std::string credential;
};
[[nodiscard]] TurnCredential turn_credential(std::string_view secret, std::int64_t expires_at,
                                             std::string_view user_id);

// The shared secret kept in `file`: its text without the trailing line break. Throws, a start-up
// failure, when the file cannot be read or holds no secret.
[[nodiscard]] std::string read_turn_secret(const std::filesystem::path& file);

// The ICE configuration for the user at `now` (seconds).
[[nodiscard]] nlohmann::json ice_config_json(const IceSettings& settings, std::string_view user_id,
                                             std::int64_t now);

}  // namespace tavu::service::calls
