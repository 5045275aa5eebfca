/*
 * Builds the platform half of the command set. Notifications go through the given notifier,
 * addresses go to the desktop's URL handler, and restart relaunches the executable. The notify
 * action keeps a reference to the notifier, so the notifier must outlive the returned actions.
 */
#include "bridge/platform_actions.h"

#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include "notify/dbus_notifier.h"

namespace tavu::host::platform {
namespace {

Status open_url(const std::string& address) {
  // Handed to the desktop's handler as a URL, never through a shell.
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  // Strict mode rejects malformed addresses instead of repairing them.
  if (!url.isValid()) return Error{"Adres ayrıştırılamadı"};
  if (!QDesktopServices::openUrl(url)) return Error{"Adres sistemde açılamadı"};
  return ok_status();
}

void restart() {
  const QStringList arguments = QCoreApplication::arguments();
  // Drops the program path at index zero, so the new process gets the same remaining arguments.
  QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments.mid(1));
  QApplication::exit(0);
}

}  // namespace

PlatformActions platform_actions(const DbusNotifier& notifier) {
  return PlatformActions{
      .notify = [&notifier](const std::string& title, const std::string& body) -> Status {
        if (auto failure = notifier.notify(title, body)) return Error{*failure};
        return ok_status();
      },
      .open_url = open_url,
      .restart = restart,
  };
}

}  // namespace tavu::host::platform
