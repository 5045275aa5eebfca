/*
 * Builds the dispatcher holding the host's page commands. Each command wraps a service or a
 * platform action and turns a failed Status or Result into an error text. Success with nothing to
 * return becomes JSON null. Handlers index arguments directly, relying on prepare() having already
 * checked their presence and type.
 */
#include "bridge/core_commands.h"

#include "keychain/vault_secret.h"
#include "navigation/external_open_scope.h"

namespace tavu::host {
namespace {

CommandResult from_status(const Status& status) {
  if (!status.ok()) return Error{status.error()};
  return Json(nullptr);
}

Json proxy_json(const ProxyConfig& config) { return Json(proxy_config_to_json(config)); }

}  // namespace

CommandDispatcher make_host_commands(CoreServices& services, PlatformActions actions) {
  // A new ProxyStorage is built on every call from the referenced services. The proxy lambdas
  // below copy this lambda, but the lambda holds only a reference to services.
  auto storage = [&services] { return ProxyStorage{services.config_root, services.keys}; };

  CommandDispatcher commands;
  commands.add({"vault_secret", {}, RunsOn::kEventLoop, [&services](const Json&) -> CommandResult {
                  auto secret = vault_secret(services.keys, services.vault_lock, services.random);
                  if (!secret.ok()) return Error{secret.error()};
                  return Json(secret.value());
                }});
  commands.add({"notify_incoming_call",
                {{"title", JsonType::kString}, {"body", JsonType::kString}},
                RunsOn::kWorker,
                [notify = actions.notify](const Json& args) {
                  // get<std::string>() cannot fail here because prepare() has already required
                  // both arguments to be strings.
                  return from_status(
                      notify(args["title"].get<std::string>(), args["body"].get<std::string>()));
                }});
  commands.add({"get_proxy_settings", {}, RunsOn::kEventLoop, [storage](const Json&) {
                  return CommandResult(proxy_json(load_config(storage())));
                }});
  commands.add({"set_proxy_settings",
                {{"config", JsonType::kObject}},
                RunsOn::kEventLoop,
                [storage](const Json& args) -> CommandResult {
                  auto config = proxy_config_from_json(args["config"]);
                  // A config object that cannot be read is refused before anything is saved. The
                  // reply is the config as saved, not the request.
                  if (!config.ok()) return Error{"Proxy ayarı okunamadı: " + config.error()};
                  auto saved = set_proxy_settings(storage(), config.value());
                  if (!saved.ok()) return Error{saved.error()};
                  return proxy_json(saved.value());
                }});
  commands.add(
      {"restart_for_proxy", {}, RunsOn::kEventLoop, [restart = actions.restart](const Json&) {
         // The restart is requested first, and then null is answered.
         restart();
         return CommandResult(Json(nullptr));
       }});
  commands.add({"open_external",
                {{"url", JsonType::kString}},
                RunsOn::kEventLoop,
                [open_url = actions.open_url](const Json& args) -> CommandResult {
                  const auto url = args["url"].get<std::string>();
                  // The scope check happens here, before open_url is called, so the platform
                  // action receives only URLs that passed the check.
                  if (!in_external_open_scope(url)) return Error{std::string(kExternalOpenRefused)};
                  return from_status(open_url(url));
                }});
  return commands;
}

}  // namespace tavu::host
