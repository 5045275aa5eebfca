/*
 * Sets the main window's page rules. Top-frame navigations go through allowed_navigation,
 * sub-frames load freely, and new windows are refused. Permission requests are granted only for
 * capture and notification features asked for by the asset origin. is_asset_origin compares scheme
 * and host with the identity constants and is also used by the bridge.
 */
#include "web/web_page.h"

#include "identity.h"
#include "navigation/navigation_policy.h"

namespace tavu::host::platform {
namespace {

QString text(std::string_view value) {
  return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

bool is_device_feature(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture:
    case QWebEnginePage::MediaVideoCapture:
    case QWebEnginePage::MediaAudioVideoCapture:
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
    case QWebEnginePage::Notifications:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_asset_origin(const QUrl& url) {
  return url.scheme() == text(identity::kAssetScheme) && url.host() == text(identity::kAssetHost);
}

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          &WebPage::on_permission_requested);
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  // Sub-frame navigations are not filtered here.
  if (!is_main_frame) return true;
  return allowed_navigation(url.scheme().toStdString(), url.host().toStdString());
}

// Returning no page drops every request for a new window or tab.
QWebEnginePage* WebPage::createWindow(WebWindowType) { return nullptr; }

void WebPage::on_permission_requested(const QUrl& origin, Feature feature) {
  // Example: microphone capture requested by the asset origin is granted. The same request from
  // any other origin is denied, and so is geolocation from the asset origin.
  const bool grant = is_asset_origin(origin) && is_device_feature(feature);
  setFeaturePermission(origin, feature, grant ? PermissionGrantedByUser : PermissionDeniedByUser);
}

}  // namespace tavu::host::platform
