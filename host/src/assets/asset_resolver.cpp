/*
 * Maps a request path to a key of the asset table. It tries the exact asset, then an .html
 * sibling, then a folder index, and finally the start page.
 */
#include "assets/asset_resolver.h"

#include <array>

#include "assets/url_path.h"

namespace tavu::host {

std::optional<std::string> resolve_asset_path(const AssetTable& table, std::string_view url_path) {
  // Example: /docs/ becomes /docs, giving the candidates /docs, /docs.html, /docs/index.html and
  // /index.html.
  if (url_path.ends_with('/')) url_path.remove_suffix(1);
  std::string path = percent_decode_path(url_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  const std::string key = "/" + path;
  const std::array<std::string, 4> candidates = {key, key + ".html", key + "/index.html",
                                                 "/index.html"};
  for (const auto& candidate : candidates) {
    if (table.find(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace tavu::host
