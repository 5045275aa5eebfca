/*
 * Answers one asset request: the URL path is resolved to a table key, the stored entry is
 * Brotli-decompressed, and the content type is chosen from the key and the bytes. An unresolvable
 * path gives 404 and a failed decompression gives 500 with the key and the decoder's text. Only a
 * text/html body gets the policy inserted as a meta element.
 */
#include "assets/serve_asset.h"

#include "assets/asset_resolver.h"
#include "assets/brotli.h"
#include "assets/content_type.h"
#include "assets/policy_meta.h"

namespace tavu::host {

AssetResponse serve_asset(const AssetTable& table, std::string_view url_path,
                          std::string_view policy) {
  const auto key = resolve_asset_path(table, url_path);
  if (!key) return {404, "text/plain", "Not found"};

  auto bytes = brotli_decompress(*table.find(*key));
  if (!bytes.ok()) return {500, "text/plain", "Asset " + *key + " is damaged: " + bytes.error()};

  const std::string_view type = content_type(*key, bytes.value());
  if (type == "text/html")
    return {200, std::string(type), insert_policy_meta(bytes.value(), policy)};
  return {200, std::string(type), std::move(bytes).value()};
}

}  // namespace tavu::host
