/*
 * Sends desktop notifications through the freedesktop Notifications service on the session bus,
 * using blocking calls. Each notify first asks the server for its capabilities to decide whether
 * the body must be escaped. It then sends Notify and turns an error reply into its message text.
 */
#include "notify/dbus_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

#include "encoding/markup.h"
#include "identity.h"

namespace tavu::host::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Five seconds, applied to both the capability query and the Notify call.
constexpr int kCallTimeoutMs = 5000;

QDBusMessage method(const QString& name) {
  return QDBusMessage::createMethodCall(kService, kPath, kService, name);
}

// Servers announcing "body-markup" read the body as markup, so it must be escaped there.
bool server_reads_body_markup(QDBusConnection& bus) {
  const QDBusReply<QStringList> capabilities =
      bus.call(method("GetCapabilities"), QDBus::Block, kCallTimeoutMs);
  // An invalid reply, such as a timeout, is treated as no markup support, so the body goes out
  // unescaped.
  return capabilities.isValid() && capabilities.value().contains(QStringLiteral("body-markup"));
}

}  // namespace

std::optional<std::string> DbusNotifier::notify(const std::string& title,
                                                const std::string& body) const {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return "oturum veri yoluna bağlanılamadı";
  const std::string shown_body = server_reads_body_markup(bus) ? escape_markup(body) : body;

  QDBusMessage call = method("Notify");
  // Arguments follow Notify's order: application name, replaces id 0 for a new notification, no
  // icon, summary, body, no actions, no hints, and -1 to let the server choose the expiry.
  call << QString::fromUtf8(identity::kProductName.data(), identity::kProductName.size()) << 0u
       << QString() << QString::fromStdString(title) << QString::fromStdString(shown_body)
       << QStringList() << QVariantMap() << -1;
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  // A normal reply carries the new notification id, which is not needed here.
  if (reply.type() == QDBusMessage::ErrorMessage) return reply.errorMessage().toStdString();
  return std::nullopt;
}

}  // namespace tavu::host::platform
