#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavu::host {

// The immutable table of embedded assets: absolute path ("/index.html") -> Brotli bytes,
// plus the policy sources ("'sha256-...'") of every embedded script.
// The table does not own the bytes; they live in the executable's read-only data.
class AssetTable final {
 public:
  AssetTable(std::map<std::string, std::string_view, std::less<>> entries,
             std::vector<std::string> script_sources)
      : entries_(std::move(entries)), script_sources_(std::move(script_sources)) {}

  [[nodiscard]] std::optional<std::string_view> find(std::string_view path) const {
    const auto it = entries_.find(path);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  [[nodiscard]] const std::map<std::string, std::string_view, std::less<>>& entries() const {
    return entries_;
  }
  [[nodiscard]] const std::vector<std::string>& script_sources() const { return script_sources_; }

 private:
  std::map<std::string, std::string_view, std::less<>> entries_;
  std::vector<std::string> script_sources_;
};

}  // namespace tavu::host
