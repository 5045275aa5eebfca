#pragma once

#include <string>
#include <string_view>

#include "assets/asset_table.h"

namespace tavu::host {

struct AssetResponse {
  int status = 0;
  std::string content_type;
  std::string body;
};

// Answers one request to the asset origin from the table; HTML answers carry `policy`.
[[nodiscard]] AssetResponse serve_asset(const AssetTable& table, std::string_view url_path,
                                        std::string_view policy);

}  // namespace tavu::host
