/*
 * Puts an icon with a two-item context menu in the system tray. The first item brings the main
 * window forward and the second ends the application. The menu has no Qt parent, so the destructor
 * deletes it after hiding the icon; the icon itself is a child of the tray.
 */
#include "tray/tray.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "identity.h"

namespace tavu::host::platform {

Tray::Tray(QWidget& main_window, QObject* parent)
    : QObject(parent),
      main_window_(main_window),
      menu_(new QMenu()),
      icon_(new QSystemTrayIcon(this)) {
  const QString product =
      QString::fromUtf8(identity::kProductName.data(), identity::kProductName.size());
  struct Item {
    const char* id;
    QString text;
  };
  for (const Item& item : {Item{"show", product}, Item{"quit", QStringLiteral("Çıkış")}}) {
    QAction* action = menu_->addAction(item.text);
    const QString id = QString::fromLatin1(item.id);
    // Each action captures its id by value, and on_item picks the behaviour from that id.
    connect(action, &QAction::triggered, this, [this, id] { on_item(id); });
  }
  icon_->setIcon(QApplication::windowIcon());
  icon_->setToolTip(product);
  icon_->setContextMenu(menu_);
  // Without a tray host on the desktop the icon stays hidden; the window works as usual.
  icon_->show();
}

Tray::~Tray() {
  icon_->hide();
  delete menu_;
}

void Tray::on_item(const QString& id) {
  if (id == QLatin1String("quit")) {
    QApplication::exit(0);
    return;
  }
  if (id == QLatin1String("show")) {
    // Together, show, raise and activate bring a hidden or buried window to the front.
    main_window_.show();
    main_window_.raise();
    main_window_.activateWindow();
  }
}

}  // namespace tavu::host::platform
