#pragma once

#include <map>
#include <string>
#include <utility>

#include "assets/asset_table.h"
#include "assets/brotli.h"

namespace tavu::host::testing {

// Builds an AssetTable from plain files and keeps the compressed bytes it points into.
class AssetTableBuilder {
 public:
  AssetTableBuilder& add(const std::string& path, std::string_view bytes) {
    return add_compressed(path, brotli_compress(bytes, 5));
  }
  AssetTableBuilder& add_compressed(const std::string& path, std::string compressed) {
    compressed_[path] = std::move(compressed);
    return *this;
  }
  AssetTable build(std::vector<std::string> script_sources = {}) const {
    std::map<std::string, std::string_view, std::less<>> entries;
    for (const auto& [path, bytes] : compressed_) entries.emplace(path, bytes);
    return AssetTable(std::move(entries), std::move(script_sources));
  }

 private:
  std::map<std::string, std::string> compressed_;
};

}  // namespace tavu::host::testing
