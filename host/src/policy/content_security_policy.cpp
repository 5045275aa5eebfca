/*
 * Builds the page's Content-Security-Policy from the configured hosts and script digests. Each
 * Directive accumulates its text as sources are added and skips sources it already holds. The
 * fixed list of directives is then joined with "; ". The directive order and the source order
 * within each directive follow the code, apart from skipped repeats.
 */
#include "policy/content_security_policy.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace tavu::host {
namespace {

// The WebSocket origin beside an http(s) origin: ws for http, wss for https.
std::string websocket_origin(const std::string& origin) {
  if (origin.starts_with("https://")) return "wss://" + origin.substr(8);
  if (origin.starts_with("http://")) return "ws://" + origin.substr(7);
  return origin;
}

class Directive {
 public:
  explicit Directive(std::string_view name) : text_(name) {}

  // Skips repeats, e.g. when the call host is the service host.
  Directive& add(const std::string& source) {
    // sources_ exists only for this check, because text_ cannot be searched reliably for whole
    // sources. For example, when call_origin equals service_origin, both its entry and its
    // WebSocket twin are skipped the second time.
    if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) return *this;
    sources_.push_back(source);
    text_ += ' ';
    text_ += source;
    return *this;
  }
  Directive& add_all(const std::vector<std::string>& sources) {
    for (const auto& source : sources) add(source);
    return *this;
  }
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::string> sources_;
};

}  // namespace

std::string content_security_policy(const PolicyHosts& hosts,
                                    const std::vector<std::string>& script_sources) {
  const std::string self = "'self'";
  // The add() calls run as each Directive is built. The vector copies the finished directives, so
  // repeats are resolved within each directive only.
  const std::vector<Directive> directives = {
      Directive("default-src").add(self),
      Directive("connect-src")
          .add(self)
          .add(hosts.service_origin)
          .add(websocket_origin(hosts.service_origin))
          .add(hosts.call_origin)
          .add(websocket_origin(hosts.call_origin))
          .add(hosts.recaptcha_origin + "/recaptcha/")
          .add(hosts.identity_toolkit_origin)
          .add(hosts.stun_origins[0])
          .add(hosts.stun_origins[1]),
      Directive("img-src").add(self).add("data:").add("blob:").add(hosts.service_origin),
      Directive("media-src").add(self).add("blob:").add(hosts.service_origin),
      Directive("style-src").add(self).add("'unsafe-inline'").add(hosts.font_style_origin),
      Directive("font-src").add(self).add(hosts.font_file_origin).add("data:"),
      Directive("script-src")
          .add(self)
          .add(hosts.recaptcha_origin)
          .add(hosts.static_content_origin)
          .add_all(script_sources),
      Directive("frame-src")
          .add(hosts.service_origin)
          .add(hosts.recaptcha_origin)
          .add(hosts.static_content_origin),
      Directive("worker-src").add(self),
      Directive("object-src").add("'none'"),
      Directive("base-uri").add(self),
      Directive("form-action").add(self),
  };

  std::string policy;
  for (const auto& directive : directives) {
    // The separator goes only between directives, so the result has no leading or trailing "; ".
    if (!policy.empty()) policy += "; ";
    policy += directive.text();
  }
  return policy;
}

}  // namespace tavu::host
