// Any command name and argument text through the bridge's checks, and any proxy record the
// page could send through validation. Input: name, a NUL byte, the arguments.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/core_commands.h"
#include "keychain/file_lock.h"
#include "navigation/external_open_scope.h"
#include "proxy/proxy_config.h"

namespace {

using namespace tavu::host;

// Handlers never run here, so the store is never reached.
class UnusedKeyStore final : public KeyStore {
 public:
  Result<std::optional<std::string>> read(std::string_view, std::string_view) override {
    std::abort();
  }
  Status write(std::string_view, std::string_view, std::string_view) override { std::abort(); }
  Status remove(std::string_view, std::string_view) override { std::abort(); }
};

const CommandDispatcher& dispatcher() {
  static UnusedKeyStore keys;
  static FileLock lock("/nonexistent/tavu-fuzz.lock");
  static CoreServices services{keys, lock, os_random_bytes, Error{"no configuration folder"}};
  static const CommandDispatcher commands = make_host_commands(services, PlatformActions{});
  return commands;
}

void check_proxy_record(const Json& arguments) {
  const auto config = arguments.find("config");
  if (config == arguments.end()) return;
  const auto record = proxy_config_from_json(*config);
  if (!record.ok()) return;
  const ProxyConfig normal = normalized(record.value());
  const auto invalid = validate(normal);
  const auto url = to_url(normal);
  // A record that validates always yields an address when enabled.
  if (!invalid && normal.enabled && !(url.ok() && url.value())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const std::string_view name = input.substr(0, split);
  const std::string_view arguments = split == std::string_view::npos ? "" : input.substr(split + 1);

  const auto prepared = dispatcher().prepare(name, arguments);
  if (prepared.ok() && prepared.value().name() != name) std::abort();
  if (prepared.ok() && name == "set_proxy_settings") {
    check_proxy_record(Json::parse(arguments));
  }
  (void)in_external_open_scope(input);
  return 0;
}
