#pragma once

#include <functional>
#include <string>

#include "bridge/command_dispatcher.h"
#include "keychain/key_store.h"
#include "keychain/os_random.h"
#include "keychain/process_lock.h"
#include "proxy/proxy_settings.h"
#include "result.h"

namespace tavu::host {

// What only the platform can do; the Qt glue supplies these.
struct PlatformActions {
  std::function<Status(const std::string& title, const std::string& body)> notify;
  std::function<Status(const std::string& url)> open_url;  // already checked against the scope
  std::function<void()> restart;
};

// What the core commands work on.
struct CoreServices {
  KeyStore& keys;
  ProcessLock& vault_lock;
  RandomSource random;
  Result<std::filesystem::path> config_root;
};

// Text answered when the page asks to open a URL outside the external-open scope.
inline constexpr std::string_view kExternalOpenRefused = "Bu adres dışarıda açılamaz";

// The page's commands: "vault_secret", "notify_incoming_call", "get_proxy_settings",
// "set_proxy_settings", "restart_for_proxy" and the external-open facility "open_external".
// `services` must outlive the dispatcher.
[[nodiscard]] CommandDispatcher make_host_commands(CoreServices& services, PlatformActions actions);

}  // namespace tavu::host
