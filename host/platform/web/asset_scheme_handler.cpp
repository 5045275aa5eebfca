/*
 * Serves the embedded assets for the custom asset scheme. Each request is checked for the asset
 * host, and its raw path goes to serve_asset with the stored policy. The response status becomes
 * either a failure or a reply. register_asset_scheme declares the scheme as secure and
 * CORS-enabled, with a host part, so the web engine treats it as an origin.
 */
#include "web/asset_scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "assets/serve_asset.h"
#include "identity.h"

namespace tavu::host::platform {

AssetSchemeHandler::AssetSchemeHandler(const AssetTable& assets, std::string policy,
                                       QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), assets_(assets), policy_(std::move(policy)) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  // Any other host under the scheme is answered as not found.
  if (url.host() != QLatin1String(identity::kAssetHost.data(), identity::kAssetHost.size())) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // FullyEncoded keeps escapes such as %20 intact, so the path is passed on exactly as requested.
  const QByteArray raw_path = url.path(QUrl::FullyEncoded).toUtf8();
  const AssetResponse response =
      serve_asset(assets_, std::string_view(raw_path.constData(), raw_path.size()), policy_);
  if (response.status == 404) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Statuses other than 200 and 404 become a generic request failure.
  if (response.status != 200) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  // Parenting the buffer to the job ties the buffer's lifetime to the request.
  auto* body = new QBuffer(job);
  body->setData(response.body.data(), static_cast<qsizetype>(response.body.size()));
  job->reply(QByteArray::fromStdString(response.content_type), body);
}

void register_asset_scheme() {
  QWebEngineUrlScheme scheme(
      QByteArray(identity::kAssetScheme.data(), identity::kAssetScheme.size()));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace tavu::host::platform
