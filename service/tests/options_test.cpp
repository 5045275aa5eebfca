#include "app/options.h"

#include <gtest/gtest.h>

namespace tavu::service {
namespace {

TEST(Options, ReadsEveryOption) {
  const auto options = parse_options(
      {"--listen", "127.0.0.1:0", "--data", "/tmp/d", "--web", "dist", "--test-hooks"});
  ASSERT_TRUE(options.ok());
  EXPECT_EQ(options->host, "127.0.0.1");
  EXPECT_EQ(options->port, 0);
  EXPECT_EQ(options->data_dir, "/tmp/d");
  EXPECT_EQ(options->web_dir, std::filesystem::path("dist"));
  EXPECT_TRUE(options->test_hooks);

  const auto v6 = parse_options({"--listen", "[::1]:8787", "--test-hooks"});
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6->host, "::1");
}

TEST(Options, RefusesBadInputAndTestHooksOffLoopback) {
  const std::vector<std::vector<std::string>> cases = {
      {"--listen"},
      {"--listen", "127.0.0.1"},
      {"--listen", "127.0.0.1:99999"},
      {"--listen", "127.0.0.1:80x"},
      {"--listen", ":80"},
      {"--verbose"},
      {"--listen", "0.0.0.0:8787", "--test-hooks"},
      {"--listen", "192.168.1.5:8787", "--test-hooks"},
  };
  for (const auto& arguments : cases) {
    EXPECT_FALSE(parse_options(arguments).ok()) << arguments.back();
  }
  EXPECT_TRUE(parse_options({"--listen", "0.0.0.0:8787"}).ok());
  EXPECT_TRUE(parse_options({"--listen", "127.0.0.2:1", "--test-hooks"}).ok());
}

}  // namespace
}  // namespace tavu::service
