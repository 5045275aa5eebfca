/*
 * Loads the bridge scripts from Qt resources and registers them on a profile's script collection.
 * The page-side relay runs in the main world. The web channel library, the channel script and link
 * interception are joined into one script for the application world. Both scripts are injected at
 * document creation, in the top frame only.
 */
#include "web/injected_scripts.h"

#include <QFile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "app/startup_failure.h"

namespace tavu::host::platform {
namespace {

QString read_resource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // A missing resource stops start-up instead of leaving a page without its bridge.
    throw StartupFailure("betik kaynağı okunamadı: " + path.toStdString());
  }
  return QString::fromUtf8(file.readAll());
}

QWebEngineScript make_script(const QString& name, const QString& source, quint32 world) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setWorldId(world);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setRunsOnSubFrames(false);
  return script;
}

}  // namespace

void install_injected_scripts(QWebEngineScriptCollection& scripts) {
  // Page scripts see only the relay; the channel to the host lives in an isolated world.
  scripts.insert(make_script("tavu-bridge-page", read_resource(":/js/bridge_page.js"),
                             QWebEngineScript::MainWorld));
  // The files are joined in this order with newlines between them, so a file lacking a final
  // newline cannot run into the next one.
  const QString channel = read_resource(":/qtwebchannel/qwebchannel.js") + '\n' +
                          read_resource(":/js/bridge_channel.js") + '\n' +
                          read_resource(":/js/link_interception.js");
  scripts.insert(make_script("tavu-bridge-channel", channel, QWebEngineScript::ApplicationWorld));
}

}  // namespace tavu::host::platform
