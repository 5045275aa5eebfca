#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "result.h"

namespace tavu::host {

struct ProxyConfig {
  bool enabled = false;
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  std::string password;

  bool operator==(const ProxyConfig&) const = default;
};

[[nodiscard]] std::string default_scheme();

// Scheme trimmed, lower-cased and "socks"/"" folded into "socks5"; host trimmed.
[[nodiscard]] ProxyConfig normalized(ProxyConfig config);

// The first rule the record breaks, as the text shown to the user; nothing when valid.
[[nodiscard]] std::optional<std::string> validate(const ProxyConfig& config);

// The proxy address ("socks5://user:pass@host:1080"), nothing when disabled, or an error text.
[[nodiscard]] Result<std::optional<std::string>> to_url(const ProxyConfig& config);

// The record from its JSON form: "enabled" is required, other members default, members of
// the wrong type (or a port outside 0-65535) are refused.
[[nodiscard]] Result<ProxyConfig> proxy_config_from_json(const nlohmann::json& json);

// Members in the record's order. Its dump() throws nlohmann::json::type_error on invalid UTF-8.
[[nodiscard]] nlohmann::ordered_json proxy_config_to_json(const ProxyConfig& config);

}  // namespace tavu::host
