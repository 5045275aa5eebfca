/*
 * Receives command calls from the web page, checks the page's origin, prepares each call through
 * the dispatcher and replies through the answered signal. A call marked for the event loop runs at
 * once; any other call runs on the global thread pool and is answered later. The page must be
 * attached first; until then every invoke is refused.
 */
#include "bridge/host_bridge.h"

#include <QThreadPool>

#include "bridge/command_dispatcher.h"
#include "web/web_page.h"

namespace tavu::host::platform {
namespace {

QString to_qstring(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

HostBridge::HostBridge(const CommandDispatcher& dispatcher, QObject* parent)
    : QObject(parent), dispatcher_(dispatcher) {}

void HostBridge::attach(WebPage& page) { page_ = &page; }

void HostBridge::invoke(const QString& call_id, const QString& command, const QString& args_json) {
  // The origin is checked on every call, because the top frame may have navigated away since
  // attach. The guarded pointer is null once the page is destroyed.
  if (!page_ || !is_asset_origin(page_->url())) {
    emit answered(call_id, false, QStringLiteral("bu sayfa masaüstü komutlarını kullanamaz"));
    return;
  }
  auto prepared = dispatcher_.prepare(command.toStdString(), args_json.toStdString());
  if (!prepared.ok()) {
    emit answered(call_id, false, to_qstring(prepared.error()));
    return;
  }
  PreparedCall call = std::move(prepared).value();
  auto deliver = [this, call_id](const CommandResult& result) {
    if (result.ok())
      emit answered(call_id, true, to_qstring(result.value().dump()));
    else
      emit answered(call_id, false, to_qstring(result.error()));
  };
  if (call.runs_on() == RunsOn::kEventLoop) {
    deliver(call.run());
    return;
  }
  // The guard lets the worker and the queued delivery drop the result if the bridge was destroyed
  // while the call ran.
  QPointer<HostBridge> self(this);
  QThreadPool::globalInstance()->start([self, call = std::move(call), deliver]() {
    CommandResult result = call.run();
    if (!self) return;
    // Queuing the delivery on the bridge moves it back to the bridge's thread, so answered is
    // emitted there and not on the worker.
    QMetaObject::invokeMethod(
        self,
        [self, deliver, result = std::move(result)]() {
          if (self) deliver(result);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace tavu::host::platform
