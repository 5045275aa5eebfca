#pragma once

#include <QString>

class QObject;
class QWebEngineProfile;

namespace tavu::host::platform {

class AssetSchemeHandler;

// The persistent web view profile kept in the per-user data folder, serving the
// asset origin and carrying the injected scripts.
QWebEngineProfile* create_web_profile(AssetSchemeHandler& assets, QObject* parent);

// $XDG_DATA_HOME (or ~/.local/share) + the application identifier.
[[nodiscard]] QString web_data_folder();

}  // namespace tavu::host::platform
