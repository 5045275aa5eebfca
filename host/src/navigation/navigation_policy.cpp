/*
 * Accepts the asset scheme only with the asset host, and accepts any "about" URL. http and https
 * are accepted only when their host equals the asset host. Every other scheme is refused.
 */
#include "navigation/navigation_policy.h"

#include "identity.h"

namespace tavu::host {

bool allowed_navigation(std::string_view scheme, std::string_view host) {
  if (scheme == identity::kAssetScheme) return host == identity::kAssetHost;
  if (scheme == "about") return true;
  if (scheme == "http" || scheme == "https") return host == identity::kAssetHost;
  return false;
}

}  // namespace tavu::host
