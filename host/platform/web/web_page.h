#pragma once

#include <QWebEnginePage>

namespace tavu::host::platform {

// The main window's page: keeps the top frame on the asset origin, refuses new
// windows and grants device permissions to the asset origin only.
class WebPage final : public QWebEnginePage {
  Q_OBJECT
 public:
  WebPage(QWebEngineProfile* profile, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  void on_permission_requested(const QUrl& origin, Feature feature);
};

// True when `url` is the asset origin itself (scheme and host, any path).
[[nodiscard]] bool is_asset_origin(const QUrl& url);

}  // namespace tavu::host::platform
