#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "proxy/proxy_settings.h"

namespace tavu::host {

// The web engine's argument for a proxy address: "--proxy-server=" scheme "://" host ":" port.
// Credentials stay out of it; an IPv6 host is bracketed. Nothing for an unparsable address.
[[nodiscard]] std::optional<std::string> proxy_server_argument(std::string_view proxy_url);

// The argument for the proxy in force at start-up, if any.
[[nodiscard]] std::optional<std::string> proxy_engine_switch(const ProxyStorage& storage);

}  // namespace tavu::host
