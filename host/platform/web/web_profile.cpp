/*
 * Creates the named, disk-backed web profile the host page runs in, stored under the per-user data
 * folder. It installs the asset scheme handler, disables window opening by script, allows media
 * autoplay and screen capture, and injects the bridge scripts. Folder creation and script loading
 * throw StartupFailure, so a profile is returned only once it is complete.
 */
#include "web/web_profile.h"

#include <QDir>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "app/startup_failure.h"
#include "identity.h"
#include "web/asset_scheme_handler.h"
#include "web/injected_scripts.h"

namespace tavu::host::platform {

QString web_data_folder() {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  // An empty variable counts as unset. Example: with XDG_DATA_HOME unset and home /home/a, the
  // base is /home/a/.local/share.
  if (base.isEmpty()) base = QDir::homePath() + "/.local/share";
  return base + '/' + QString::fromUtf8(identity::kIdentifier.data(), identity::kIdentifier.size());
}

QWebEngineProfile* create_web_profile(AssetSchemeHandler& assets, QObject* parent) {
  const QString folder = web_data_folder();
  // mkpath also succeeds when the folder already exists, so only a real failure aborts start-up.
  if (!QDir().mkpath(folder)) {
    throw StartupFailure("veri dizini oluşturulamadı: " + folder.toStdString());
  }
  // A named profile keeps its storage on disk, which an off-the-record profile would not.
  auto* profile = new QWebEngineProfile(QStringLiteral("tavu"), parent);
  profile->setPersistentStoragePath(folder + "/webview");
  profile->setCachePath(folder + "/webview-cache");
  profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  // The profile does not take ownership of the handler, so the handler must outlive it.
  profile->installUrlSchemeHandler(
      QByteArray(identity::kAssetScheme.data(), identity::kAssetScheme.size()), &assets);

  QWebEngineSettings* settings = profile->settings();
  // Ring tones start on an incoming call without a user gesture.
  settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
  settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);

  install_injected_scripts(*profile->scripts());
  return profile;
}

}  // namespace tavu::host::platform
