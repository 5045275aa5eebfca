// The fixture build embedded exactly as the real UI build is: generator, .incbin and index.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/brotli.h"
#include "assets/serve_asset.h"
#include "embedded_assets.h"

namespace tavu::host {
namespace {

namespace fs = std::filesystem;

const fs::path kDist = TAVU_FIXTURE_DIST;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(EmbeddedAssets, HoldEveryFileOfTheBuild) {
  const AssetTable& table = embedded_assets();
  std::size_t files = 0;
  for (const auto& file : fs::recursive_directory_iterator(kDist)) {
    if (!file.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + fs::relative(file.path(), kDist).generic_string();
    const auto compressed = table.find(key);
    ASSERT_TRUE(compressed) << key;
    const auto bytes = brotli_decompress(*compressed);
    ASSERT_TRUE(bytes.ok()) << key << ": " << bytes.error();
    EXPECT_EQ(bytes.value(), read_bytes(file.path())) << key;
  }
  EXPECT_EQ(table.entries().size(), files);
  EXPECT_EQ(table.script_sources().size(), 2u);
}

TEST(EmbeddedAssets, ServeThroughTheRealTable) {
  const AssetTable& table = embedded_assets();
  const AssetResponse ring = serve_asset(table, "/sounds/incoming%5Fring.wav", "p");
  EXPECT_EQ(ring.content_type, "audio/x-wav");
  EXPECT_EQ(ring.body, read_bytes(kDist / "sounds/incoming_ring.wav"));
  EXPECT_EQ(serve_asset(table, "/images/logo.png", "p").content_type, "image/png");
  EXPECT_EQ(serve_asset(table, "/images/photo.jpg", "p").content_type, "image/jpeg");
  EXPECT_EQ(serve_asset(table, "/docs/%C3%BCnl%C3%BC.txt", "p").body,
            read_bytes(kDist / "docs/ünlü.txt"));
  const AssetResponse privacy = serve_asset(table, "/privacy", "p");
  EXPECT_NE(privacy.body.find("<title>Privacy</title>"), std::string::npos);
  const AssetResponse route = serve_asset(table, "/chat/123", "p");
  EXPECT_NE(route.body.find("<head><meta http-equiv=\"Content-Security-Policy\" content=\"p\">"),
            std::string::npos)
      << route.body;
}

}  // namespace
}  // namespace tavu::host
