/*
 * Builds the single window. A web view with no context menu fills it edge to edge, and the bridge
 * is offered to the page's scripts as tavuHost through a web channel in the application world.
 * After the first successful load, later render-process crashes are no longer reported. A crash
 * before that one emits web_engine_failed with the exit code.
 */
#include "app/main_window.h"

#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "bridge/host_bridge.h"
#include "identity.h"
#include "web/web_page.h"

namespace tavu::host::platform {

MainWindow::MainWindow(QWebEngineProfile* profile, HostBridge& bridge)
    : page_(new WebPage(profile, this)),
      view_(new QWebEngineView(this)),
      channel_(new QWebChannel(this)) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QString::fromUtf8(identity::kProductName.data(), identity::kProductName.size()));
  resize(1280, 800);
  setMinimumSize(740, 600);
  // Closing the window does not delete it. The window's lifetime stays with its owner.
  setAttribute(Qt::WA_DeleteOnClose, false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  view_->setPage(page_);
  view_->setContextMenuPolicy(Qt::NoContextMenu);

  // The bridge is attached to the page before it is registered, so it is already bound when
  // scripts reach it.
  bridge.attach(*page_);
  channel_->registerObject(QStringLiteral("tavuHost"), &bridge);
  page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);

  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    // Set only on a successful load. A failed load leaves startup crashes still reportable.
    if (ok) first_page_shown_ = true;
  });
  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus, int code) {
            if (!first_page_shown_) {
              emit web_engine_failed(
                  QStringLiteral("web görünümü başlatılamadı (çıkış kodu %1)").arg(code));
            }
          });
}

void MainWindow::open() {
  const QString origin =
      QString::fromUtf8(identity::kAssetScheme.data(), identity::kAssetScheme.size()) + "://" +
      QString::fromUtf8(identity::kAssetHost.data(), identity::kAssetHost.size());
  // The start page is served from the embedded asset origin, built from the scheme and host in
  // identity.
  page_->load(QUrl(origin + "/index.html"));
  show();
  raise();
  activateWindow();
  view_->setFocus();
}

}  // namespace tavu::host::platform
