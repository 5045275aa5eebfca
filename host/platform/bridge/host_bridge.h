#pragma once

#include <QObject>
#include <QPointer>

namespace tavu::host {
class CommandDispatcher;
}

namespace tavu::host::platform {

class WebPage;

// The object the isolated-world script reaches over the web channel. Every call is
// refused unless the page's top frame shows the asset origin.
class HostBridge final : public QObject {
  Q_OBJECT
 public:
  HostBridge(const CommandDispatcher& dispatcher, QObject* parent);

  void attach(WebPage& page);

  Q_INVOKABLE void invoke(const QString& call_id, const QString& command, const QString& args_json);

 signals:
  // `payload` is the JSON text of the result when `ok`, otherwise the error text.
  void answered(const QString& call_id, bool ok, const QString& payload);

 private:
  const CommandDispatcher& dispatcher_;
  QPointer<WebPage> page_;
};

}  // namespace tavu::host::platform
