/*
 * Derives the web engine's proxy switch from a stored proxy URL. Only the scheme, host and port
 * are used, so user name and password never appear in the argument.
 */
#include "proxy/proxy_argument.h"

#include <QString>
#include <QUrl>

namespace tavu::host {

std::optional<std::string> proxy_server_argument(std::string_view proxy_url) {
  const QUrl url(QString::fromUtf8(proxy_url.data(), static_cast<qsizetype>(proxy_url.size())),
                 QUrl::StrictMode);
  // Strict parsing is used, and port() is -1 when no port is written, so the URL must name its
  // port explicitly.
  if (!url.isValid() || url.host().isEmpty() || url.port() <= 0) return std::nullopt;

  std::string host = url.host(QUrl::FullyEncoded).toStdString();
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "--proxy-server=" + url.scheme().toStdString() + "://" + host + ":" +
         std::to_string(url.port());
}

std::optional<std::string> proxy_engine_switch(const ProxyStorage& storage) {
  const auto url = load_proxy_url(storage);
  // The result is empty both when no proxy URL is stored and when the stored one cannot be parsed.
  if (!url) return std::nullopt;
  return proxy_server_argument(*url);
}

}  // namespace tavu::host
