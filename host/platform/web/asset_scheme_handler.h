#pragma once

#include <QWebEngineUrlSchemeHandler>
#include <string>

namespace tavu::host {
class AssetTable;
}

namespace tavu::host::platform {

// Answers every request to the asset origin from the embedded table.
class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  AssetSchemeHandler(const AssetTable& assets, std::string policy, QObject* parent);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const AssetTable& assets_;
  const std::string policy_;
};

// Registers the asset scheme; must run before the application object exists.
void register_asset_scheme();

}  // namespace tavu::host::platform
