#pragma once

#include <QWidget>

class QWebEngineProfile;
class QWebEngineView;
class QWebChannel;

namespace tavu::host::platform {

class HostBridge;
class WebPage;

// The single main window ("main"): a web view filling it, showing the asset origin.
class MainWindow final : public QWidget {
  Q_OBJECT
 public:
  MainWindow(QWebEngineProfile* profile, HostBridge& bridge);

  // Shows the window, focuses it and loads the start page.
  void open();
  [[nodiscard]] WebPage& page() const { return *page_; }

 signals:
  // The web engine could not show the first page at all.
  void web_engine_failed(const QString& description);

 private:
  WebPage* page_;
  QWebEngineView* view_;
  QWebChannel* channel_;
  bool first_page_shown_ = false;
};

}  // namespace tavu::host::platform
