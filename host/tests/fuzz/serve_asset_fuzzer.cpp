// Any request path, and any page, through the asset server.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assets/brotli.h"
#include "assets/policy_meta.h"
#include "assets/serve_asset.h"

namespace {

using tavu::host::AssetTable;

const AssetTable& table() {
  static const std::map<std::string, std::string> files = {
      {"/index.html", tavu::host::brotli_compress("<html><head></head></html>", 5)},
      {"/privacy.html", tavu::host::brotli_compress("<p>privacy</p>", 5)},
      {"/about/index.html", tavu::host::brotli_compress("<head>", 5)},
      {"/sounds/incoming_ring.wav", tavu::host::brotli_compress("RIFF\0\0\0\0WAVE", 5)},
      {"/\xEF\xBF\xBD", tavu::host::brotli_compress("replacement", 5)},
      {"/broken.js", "not brotli"},
  };
  static const AssetTable assets = [] {
    std::map<std::string, std::string_view, std::less<>> entries;
    for (const auto& [path, bytes] : files) entries.emplace(path, bytes);
    return AssetTable(std::move(entries), {});
  }();
  return assets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto response = tavu::host::serve_asset(table(), input, "default-src 'self'");
  // The start page exists, so every path is answered; only the damaged entry fails.
  if (response.status != 200 && response.status != 500) std::abort();

  const std::string page = tavu::host::insert_policy_meta(input, "p");
  if (page.size() !=
      input.size() +
          std::string_view(R"(<meta http-equiv="Content-Security-Policy" content="p">)").size()) {
    std::abort();
  }
  (void)tavu::host::brotli_decompress(input);
  return 0;
}
