#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assets/asset_table.h"

namespace tavu::host {

// The table key that answers a request for `url_path`: the asset itself, then ".html",
// then "/index.html" below it, then the start page. Empty only without a start page.
[[nodiscard]] std::optional<std::string> resolve_asset_path(const AssetTable& table,
                                                            std::string_view url_path);

}  // namespace tavu::host
