#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "keychain/key_store.h"
#include "proxy/proxy_config.h"
#include "result.h"

namespace tavu::host {

inline constexpr std::string_view kProxyPasswordAccount = "proxy-password";

// Where the proxy record lives: the user's configuration root ($XDG_CONFIG_HOME, or the
// error that made it unknown) and the credential store that keeps the password.
struct ProxyStorage {
  Result<std::filesystem::path> config_root;
  KeyStore& keys;
};

// $XDG_CONFIG_HOME, else $HOME/.config.
[[nodiscard]] Result<std::filesystem::path> config_root();

// The application's folder under the root, created when missing.
[[nodiscard]] Result<std::filesystem::path> config_folder(
    const Result<std::filesystem::path>& root);

// "proxy.json" in the application's folder.
[[nodiscard]] Result<std::filesystem::path> config_path(const Result<std::filesystem::path>& root);

// The stored record with its password filled in; the default record on any failure.
// A password still found in the file moves to the credential store.
[[nodiscard]] ProxyConfig load_config(const ProxyStorage& storage);

// The proxy address in force at start-up, if any.
[[nodiscard]] std::optional<std::string> load_proxy_url(const ProxyStorage& storage);

// Validates and stores the record (password in the credential store, the rest in
// "proxy.json" through "proxy.json.tmp"); answers the normalized record.
[[nodiscard]] Result<ProxyConfig> set_proxy_settings(const ProxyStorage& storage,
                                                     const ProxyConfig& config);

}  // namespace tavu::host
