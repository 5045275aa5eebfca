#include "assets/asset_resolver.h"

#include <gtest/gtest.h>

#include "assets/url_path.h"
#include "support/asset_table_builder.h"

namespace tavu::host {
namespace {

struct ResolveCase {
  const char* url_path;
  const char* expected_key;
};

class AssetResolverTest : public ::testing::TestWithParam<ResolveCase> {
 protected:
  static AssetTable table() {
    static const testing::AssetTableBuilder builder = [] {
      testing::AssetTableBuilder b;
      for (const char* path :
           {"/index.html", "/privacy.html", "/about/index.html", "/sounds/incoming_ring.wav",
            "/assets/app.js", "/docs/\xC3\xBC.txt", "/\xEF\xBF\xBD.txt", "/a b.txt", "/100%.txt"}) {
        b.add(path, "x");
      }
      return b;
    }();
    return builder.build();
  }
};

TEST_P(AssetResolverTest, FindsTheAnsweringKey) {
  const auto& c = GetParam();
  EXPECT_EQ(resolve_asset_path(table(), c.url_path), std::optional<std::string>(c.expected_key))
      << "path " << c.url_path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AssetResolverTest,
    ::testing::Values(
        // The bare origin, "/" and the start page itself.
        ResolveCase{"", "/index.html"}, ResolveCase{"/", "/index.html"},
        ResolveCase{"/index.html", "/index.html"},
        // An asset of its own, with and without one trailing slash.
        ResolveCase{"/assets/app.js", "/assets/app.js"},
        ResolveCase{"/assets/app.js/", "/assets/app.js"},
        ResolveCase{"/assets/app.js//", "/index.html"},
        // ".html" and "/index.html" fallbacks.
        ResolveCase{"/privacy", "/privacy.html"}, ResolveCase{"/privacy/", "/privacy.html"},
        ResolveCase{"/about", "/about/index.html"},
        // Client routes show the start page.
        ResolveCase{"/chat/123", "/index.html"}, ResolveCase{"/admin", "/index.html"},
        // Percent-escapes are decoded before the lookup.
        ResolveCase{"/sounds/incoming%5Fring.wav", "/sounds/incoming_ring.wav"},
        ResolveCase{"/sounds/incoming%5fring.wav", "/sounds/incoming_ring.wav"},
        ResolveCase{"/docs/%C3%BC.txt", "/docs/\xC3\xBC.txt"},
        ResolveCase{"/a%20b.txt", "/a b.txt"},
        // Invalid UTF-8 becomes U+FFFD; a stray "%" stays literal.
        ResolveCase{"/%FF.txt", "/\xEF\xBF\xBD.txt"}, ResolveCase{"/%FF", "/index.html"},
        ResolveCase{"/100%.txt", "/100%.txt"},
        // Dot segments name no file: they cannot reach outside the table or another asset.
        ResolveCase{"/../index.html", "/index.html"},
        ResolveCase{"/assets/../privacy", "/index.html"},
        ResolveCase{"/%2E%2E/%2E%2E/etc/passwd", "/index.html"},
        // An encoded slash decodes like any other character.
        ResolveCase{"/sounds%2Fincoming_ring.wav", "/sounds/incoming_ring.wav"}));

TEST(AssetResolver, WithoutStartPageUnknownPathsAreNotFound) {
  testing::AssetTableBuilder builder;
  builder.add("/privacy.html", "p");
  const AssetTable table = builder.build();
  EXPECT_EQ(resolve_asset_path(table, "/privacy"), "/privacy.html");
  for (const char* path : {"", "/", "/index.html", "/chat/123"}) {
    EXPECT_EQ(resolve_asset_path(table, path), std::nullopt) << path;
  }
}

struct DecodeCase {
  const char* encoded;
  const char* decoded;
};

class PercentDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodeTest, DecodesAndReplacesInvalidUtf8) {
  EXPECT_EQ(percent_decode_path(GetParam().encoded), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PercentDecodeTest,
    ::testing::Values(DecodeCase{"/plain", "/plain"}, DecodeCase{"%41%42", "AB"},
                      DecodeCase{"%4", "%4"}, DecodeCase{"%zz", "%zz"}, DecodeCase{"%", "%"},
                      DecodeCase{"%C3%A7", "\xC3\xA7"},
                      // Each maximal invalid subpart becomes one U+FFFD.
                      DecodeCase{"%FF", "\xEF\xBF\xBD"}, DecodeCase{"%C3", "\xEF\xBF\xBD"},
                      DecodeCase{"%E2%82", "\xEF\xBF\xBD"},
                      DecodeCase{"%E2%82A",
                                 "\xEF\xBF\xBD"
                                 "A"},
                      DecodeCase{"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      DecodeCase{"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      DecodeCase{"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
                      DecodeCase{"%F4%90%80%80",
                                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}));

}  // namespace
}  // namespace tavu::host
