#pragma once

#include <QObject>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tavu::host::platform {

// The notification-area icon with its two items, "Tavu" and "Çıkış".
class Tray final : public QObject {
  Q_OBJECT
 public:
  explicit Tray(QWidget& main_window, QObject* parent);
  ~Tray() override;

 private:
  void on_item(const QString& id);

  QWidget& main_window_;
  QMenu* menu_;
  QSystemTrayIcon* icon_;
};

}  // namespace tavu::host::platform
