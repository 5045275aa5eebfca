#include "assets/serve_asset.h"

#include <gtest/gtest.h>

#include "assets/policy_meta.h"
#include "support/asset_table_builder.h"

namespace tavu::host {
namespace {

constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self' 'sha256-AB+/='";
constexpr std::string_view kMeta =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; script-src "
    "'self' 'sha256-AB+/='\">";

const std::string kWav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16);

class ServeAssetTest : public ::testing::Test {
 protected:
  ServeAssetTest() {
    builder_.add("/index.html", "<!doctype html><html><head><title>Tavu</title></head></html>")
        .add("/privacy.html", "<html><HEAD lang=\"tr\"><title>P</title></HEAD></html>")
        .add("/sounds/incoming_ring.wav", kWav)
        .add("/assets/app.js", "console.log('<head>')")
        .add_compressed("/broken.css", "not brotli at all");
    table_ = std::make_unique<AssetTable>(builder_.build());
  }

  AssetResponse serve(std::string_view path) const { return serve_asset(*table_, path, kPolicy); }

  testing::AssetTableBuilder builder_;
  std::unique_ptr<AssetTable> table_;
};

TEST_F(ServeAssetTest, StartPageCarriesThePolicyFirstInHead) {
  for (const char* path : {"", "/", "/index.html", "/chat/123"}) {
    const AssetResponse response = serve(path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.content_type, "text/html") << path;
    EXPECT_EQ(response.body, "<!doctype html><html><head>" + std::string(kMeta) +
                                 "<title>Tavu</title></head></html>")
        << path;
  }
}

TEST_F(ServeAssetTest, OtherPagesGetThePolicyToo) {
  const AssetResponse response = serve("/privacy");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body,
            "<html><HEAD lang=\"tr\">" + std::string(kMeta) + "<title>P</title></HEAD></html>");
}

TEST_F(ServeAssetTest, NonHtmlIsServedUnchanged) {
  const AssetResponse sound = serve("/sounds/incoming%5Fring.wav");
  EXPECT_EQ(sound.status, 200);
  EXPECT_EQ(sound.content_type, "audio/x-wav");
  EXPECT_EQ(sound.body, kWav);

  const AssetResponse script = serve("/assets/app.js");
  EXPECT_EQ(script.content_type, "text/javascript");
  EXPECT_EQ(script.body, "console.log('<head>')");
}

TEST_F(ServeAssetTest, DamagedEntryIsAnErrorAnswer) {
  const AssetResponse response = serve("/broken.css");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.content_type, "text/plain");
  EXPECT_NE(response.body.find("/broken.css"), std::string::npos);
}

TEST(ServeAsset, NotFoundOnlyWithoutStartPage) {
  testing::AssetTableBuilder builder;
  builder.add("/privacy.html", "<p>");
  const AssetTable table = builder.build();
  EXPECT_EQ(serve_asset(table, "/chat/123", kPolicy).status, 404);
  EXPECT_EQ(serve_asset(table, "/", kPolicy).status, 404);
  EXPECT_EQ(serve_asset(table, "/privacy", kPolicy).status, 200);
}

struct MetaCase {
  const char* name;
  std::string html;
  std::string expected;
};

class PolicyMetaTest : public ::testing::TestWithParam<MetaCase> {};

TEST_P(PolicyMetaTest, InsertsAtTheRightPlace) {
  EXPECT_EQ(insert_policy_meta(GetParam().html, "default-src 'self'"), GetParam().expected);
}

const std::string kShortMeta =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'\">";

INSTANTIATE_TEST_SUITE_P(
    Pages, PolicyMetaTest,
    ::testing::Values(MetaCase{"HeadWithAttributes", "<head data-x=\"a>b\"><meta charset=utf-8>",
                               "<head data-x=\"a>b\">" + kShortMeta + "<meta charset=utf-8>"},
                      MetaCase{"HeaderIsNotHead", "<html><body><header>x</header></body></html>",
                               "<html>" + kShortMeta + "<body><header>x</header></body></html>"},
                      MetaCase{"CommentedHeadIsSkipped", "<!-- <head> --><html><head></head>",
                               "<!-- <head> --><html><head>" + kShortMeta + "</head>"},
                      MetaCase{"NoHeadAfterDoctype", "<!DOCTYPE html><p>x",
                               "<!DOCTYPE html>" + kShortMeta + "<p>x"},
                      MetaCase{"NothingAtAll", "<p>x</p>", kShortMeta + "<p>x</p>"},
                      MetaCase{"UnclosedHead", "<head", kShortMeta + "<head"}),
    [](const auto& info) { return info.param.name; });

TEST(PolicyMeta, EscapesTheAttributeValue) {
  EXPECT_EQ(insert_policy_meta("<head>", "a\"b&c<d>"),
            "<head><meta http-equiv=\"Content-Security-Policy\" "
            "content=\"a&quot;b&amp;c&lt;d&gt;\">");
}

}  // namespace
}  // namespace tavu::host
