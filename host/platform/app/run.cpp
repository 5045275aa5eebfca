/*
 * Starts the desktop host. It checks the display, sets up the Qt application and its identity,
 * builds the key store, notifier, vault lock and command dispatcher, then the engine switches,
 * asset handler, web profile, window and tray, and runs the event loop. Any std::exception thrown
 * during this, including StartupFailure, is turned into report_startup_failure's exit code. All of
 * these objects are locals of run_event_loop, so they are destroyed in reverse order after exec
 * returns.
 */
#include "app/run.h"

#include <QApplication>
#include <QIcon>
#include <QWebEngineProfile>
#include <memory>

#include "app/display_check.h"
#include "app/main_window.h"
#include "app/startup_failure.h"
#include "bridge/core_commands.h"
#include "bridge/host_bridge.h"
#include "bridge/platform_actions.h"
#include "embedded_assets.h"
#include "identity.h"
#include "keychain/file_lock.h"
#include "keychain/secret_service_key_store.h"
#include "keychain/vault_secret.h"
#include "notify/dbus_notifier.h"
#include "policy/content_security_policy.h"
#include "proxy/proxy_argument.h"
#include "tray/tray.h"
#include "web/asset_scheme_handler.h"
#include "web/web_profile.h"

namespace tavu::host::platform {
namespace {

QString qtext(std::string_view value) {
  return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// Engine switches must be in place before the first profile starts the engine.
void set_engine_switches(const std::optional<std::string>& proxy_switch) {
  // Switches already set in the environment are kept, and the new ones are appended.
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  flags += " --autoplay-policy=no-user-gesture-required";
  if (proxy_switch) flags += ' ' + QByteArray::fromStdString(*proxy_switch);
  // trimmed() removes the leading space left when the variable started empty.
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

int run_event_loop(int argc, char** argv) {
  // Checked before QApplication exists, because Qt aborts when it cannot open a display.
  if (auto reason = display_unavailable_reason()) throw StartupFailure(*reason);

  // The custom scheme is registered before the application is created, as Qt WebEngine requires.
  register_asset_scheme();
  // Qt WebEngine needs shared OpenGL contexts, and this attribute must be set before QApplication
  // is constructed.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(qtext(identity::kProductName));
  QApplication::setApplicationVersion(qtext(identity::kVersion));
  QApplication::setOrganizationName(qtext(identity::kPublisher));
  QApplication::setDesktopFileName(qtext(identity::kIdentifier));
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/tavu-32.png"));
  icon.addFile(QStringLiteral(":/icons/tavu-128.png"));
  QApplication::setWindowIcon(icon);

  // Facilities, in the order the host depends on them.
  SecretServiceKeyStore key_store;
  const DbusNotifier notifier;
  const auto config = config_root();
  const auto lock_folder = config_folder(config);
  // Without a usable config folder there is nowhere to hold the vault lock, so startup stops here.
  if (!lock_folder.ok()) throw StartupFailure(lock_folder.error());
  FileLock vault_lock(lock_folder.value() / kVaultSecretLockFile);
  CoreServices services{key_store, vault_lock, os_random_bytes, config};
  const CommandDispatcher commands = make_host_commands(services, platform_actions(notifier));
  HostBridge bridge(commands, nullptr);

  // Setup step: proxy, window with its web view, tray.
  set_engine_switches(proxy_engine_switch(ProxyStorage{config, key_store}));
  const AssetTable& assets = embedded_assets();
  // Without an embedded start page the window would have nothing to load, so startup stops here.
  if (!assets.find("/index.html")) throw StartupFailure("başlangıç sayfası gömülü değil");
  AssetSchemeHandler scheme_handler(
      assets, content_security_policy(build_policy_hosts(), assets.script_sources()), nullptr);
  // Declared in this order so the page goes before its profile, and the profile before its handler.
  const std::unique_ptr<QWebEngineProfile> profile(create_web_profile(scheme_handler, nullptr));
  auto window = std::make_unique<MainWindow>(profile.get(), bridge);
  // A web engine that dies before its first page ends the event loop with the reported failure
  // code.
  QObject::connect(window.get(), &MainWindow::web_engine_failed, &app, [](const QString& text) {
    QApplication::exit(report_startup_failure(text.toStdString()));
  });
  window->open();
  // The tray is created after the window exists, since it takes the window.
  Tray tray(*window, nullptr);

  // Returns the exit code of QApplication::exec, or the code passed to QApplication::exit.
  return QApplication::exec();
}

}  // namespace

int run(int argc, char** argv) {
  try {
    return run_event_loop(argc, argv);
  } catch (const std::exception& failure) {
    return report_startup_failure(failure.what());
  }
}

}  // namespace tavu::host::platform
