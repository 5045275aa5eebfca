#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tavu::host::asset_gen {

struct BundleEntry {
  std::string path;  // "/index.html"
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Every file of a UI build, Brotli-compressed into one blob, plus the scripts' digests.
struct Bundle {
  std::string blob;
  std::vector<BundleEntry> entries;
  std::vector<std::string> script_sources;
};

// Refuses a missing or empty folder and HTML pages with inline scripts (all of them listed).
[[nodiscard]] Result<Bundle> build_bundle(const std::filesystem::path& dist);

// Writes <name>.bin (the blob), <name>.S (embeds it with .incbin) and <name>.cpp (the index
// defining tavu::host::embedded_assets()) into `out`.
[[nodiscard]] Status write_bundle(const Bundle& bundle, const std::filesystem::path& out,
                                  std::string_view name);

}  // namespace tavu::host::asset_gen
