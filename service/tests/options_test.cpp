/*
 * Tests parse_options, which turns an argument list into a result. On success it exposes the
 * option fields, and on failure it gives a failure() with a message. The tests cover listen
 * address parsing, the rule that test hooks need a loopback address, the site-key pairing, numeric
 * limits and their ranges, the password-cost switch, and the rules for call-related URLs and
 * secrets.
 */
#include "app/options.h"

#include <gtest/gtest.h>

namespace tavu::service {
namespace {

TEST(Options, ReadsEveryOption) {
  // Port 0 is accepted.
  const auto options = parse_options(
      {"--listen", "127.0.0.1:0", "--data", "/tmp/d", "--web", "dist", "--test-hooks"});
  ASSERT_TRUE(options.ok());
  EXPECT_EQ(options->host, "127.0.0.1");
  EXPECT_EQ(options->port, 0);
  EXPECT_EQ(options->data_dir, "/tmp/d");
  EXPECT_EQ(options->web_dir, std::filesystem::path("dist"));
  EXPECT_TRUE(options->test_hooks);

  const auto codes =
      parse_options({"--code-command", "/usr/local/bin/send-code", "--code-drop", "/var/codes"});
  ASSERT_TRUE(codes.ok());
  EXPECT_EQ(codes->code_command, std::filesystem::path("/usr/local/bin/send-code"));
  EXPECT_EQ(codes->code_drop, std::filesystem::path("/var/codes"));

  // A bracketed IPv6 address is accepted, and the host is stored without its brackets.
  const auto v6 = parse_options({"--listen", "[::1]:8787", "--test-hooks"});
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6->host, "::1");
}

TEST(Options, RefusesBadInputAndTestHooksOffLoopback) {
  // The cases are: a missing value, no port, a port out of range, trailing junk after the port, an
  // empty host, an unknown flag, and an empty path. The last two allow --test-hooks only with a
  // loopback listen address.
  const std::vector<std::vector<std::string>> cases = {
      {"--listen"},
      {"--listen", "127.0.0.1"},
      {"--listen", "127.0.0.1:99999"},
      {"--listen", "127.0.0.1:80x"},
      {"--listen", ":80"},
      {"--verbose"},
      {"--code-command"},
      {"--code-drop", ""},
      {"--listen", "0.0.0.0:8787", "--test-hooks"},
      {"--listen", "192.168.1.5:8787", "--test-hooks"},
  };
  for (const auto& arguments : cases) {
    EXPECT_FALSE(parse_options(arguments).ok()) << arguments.back();
  }
  EXPECT_TRUE(parse_options({"--listen", "0.0.0.0:8787"}).ok());
  EXPECT_TRUE(parse_options({"--listen", "127.0.0.2:1", "--test-hooks"}).ok());
}

// Outside test mode nothing can check the reCAPTCHA tokens a site key makes the service's own
// path ask for, so that pairing needs the test hooks.
TEST(Options, SiteKeyForTheServicesOwnCodesOnlyWithTestHooks) {
  const std::vector<std::vector<std::string>> refused = {
      {"--recaptcha-site-key", "site"},
      {"--phone-provider", "sms", "--recaptcha-site-key", "site"},
  };
  for (const auto& arguments : refused) {
    const auto options = parse_options(arguments);
    ASSERT_FALSE(options.ok()) << arguments.front();
    EXPECT_NE(options.failure().message.find("needs --test-hooks"), std::string::npos)
        << options.failure().message;
  }
  struct Accepted {
    std::vector<std::string> arguments;
    const char* provider;
    const char* site_key;
  };
  // The provider is "sms" when not given. Flag order does not matter. With firebase the site key
  // needs no test hooks, and an empty site key counts as none.
  const std::vector<Accepted> accepted = {
      {{"--recaptcha-site-key", "site", "--test-hooks"}, "sms", "site"},
      {{"--test-hooks", "--phone-provider", "sms", "--recaptcha-site-key", "site"}, "sms", "site"},
      {{"--phone-provider", "firebase", "--recaptcha-site-key", "site"}, "firebase", "site"},
      {{"--phone-provider", "sms", "--recaptcha-site-key", ""}, "sms", ""},
  };
  for (const auto& c : accepted) {
    const auto options = parse_options(c.arguments);
    ASSERT_TRUE(options.ok()) << options.failure().message;
    EXPECT_EQ(options->phone_provider, c.provider);
    EXPECT_EQ(options->recaptcha_site_key, c.site_key);
  }
}

TEST(Options, ReadsTheTransportLimits) {
  const auto options = parse_options({"--max-connections", "100", "--max-connections-per-address",
                                      "3", "--hashing-threads", "2", "--hashing-queue", "5"});
  ASSERT_TRUE(options.ok()) << options.failure().message;
  EXPECT_EQ(options->max_connections, 100u);
  EXPECT_EQ(options->max_connections_per_address, 3u);
  EXPECT_EQ(options->hashing_threads, 2u);
  EXPECT_EQ(options->hashing_queue, 5u);
}

TEST(Options, RefusesLimitsThatAreNotWholeNumbersInRange) {
  // Each value is either out of range, not a whole number, empty or missing. The failure message
  // must name the offending flag.
  const std::vector<std::vector<std::string>> cases = {
      {"--max-connections", "0"},
      {"--max-connections", "1000001"},
      {"--max-connections-per-address", "3x"},
      {"--max-connections-per-address", "-1"},
      {"--hashing-threads", "65"},
      {"--hashing-threads", ""},
      {"--hashing-queue", "4294967296"},
      {"--hashing-queue"},
  };
  for (const auto& arguments : cases) {
    const auto options = parse_options(arguments);
    ASSERT_FALSE(options.ok()) << arguments.front() << " " << arguments.back();
    EXPECT_NE(options.failure().message.find(arguments.front()), std::string::npos)
        << options.failure().message;
  }
}

TEST(Options, TestHooksHashAtTheSmallestCostUnlessTheFullOneIsAskedFor) {
  struct Case {
    std::vector<std::string> arguments;
    bool minimal;
  };
  // The smallest cost applies only with --test-hooks and without --full-password-cost, in either
  // order.
  const std::vector<Case> cases = {
      {{}, false},
      {{"--full-password-cost"}, false},
      {{"--test-hooks"}, true},
      {{"--test-hooks", "--full-password-cost"}, false},
      {{"--full-password-cost", "--test-hooks"}, false},
  };
  for (const auto& c : cases) {
    const auto options = parse_options(c.arguments);
    ASSERT_TRUE(options.ok()) << options.failure().message;
    EXPECT_EQ(options->minimal_password_cost, c.minimal) << ::testing::PrintToString(c.arguments);
  }
}

TEST(Options, CallOptionsNeedWhatTheyHandOut) {
  // --turn-url may repeat, and its values are kept in the order given.
  const auto options =
      parse_options({"--stun-url", "stun:127.0.0.1:3478", "--turn-url", "turn:127.0.0.1:3478",
                     "--turn-url", "turns:turn.example:5349", "--turn-secret-file", "/run/secret",
                     "--turn-credential-seconds", "600", "--relay-only"});
  ASSERT_TRUE(options.ok()) << options.failure().message;
  EXPECT_EQ(options->stun_urls, std::vector<std::string>{"stun:127.0.0.1:3478"});
  EXPECT_EQ(options->turn_urls,
            (std::vector<std::string>{"turn:127.0.0.1:3478", "turns:turn.example:5349"}));
  EXPECT_EQ(options->turn_secret_file, std::filesystem::path("/run/secret"));
  EXPECT_EQ(options->turn_credential_seconds, 600u);
  EXPECT_TRUE(options->relay_only);

  // Refused: a URL under the wrong scheme, a TURN URL without a secret file, relay-only with no
  // TURN URL, an empty secret path, and credential lifetimes of 0 or 86401 seconds.
  const std::vector<std::vector<std::string>> refused = {
      {"--stun-url", "turn:127.0.0.1:3478"},
      {"--turn-url", "stun:127.0.0.1:3478", "--turn-secret-file", "/s"},
      {"--turn-url", "turn:127.0.0.1:3478"},
      {"--relay-only"},
      {"--relay-only", "--stun-url", "stun:127.0.0.1:3478"},
      {"--turn-secret-file", ""},
      {"--turn-credential-seconds", "0"},
      {"--turn-credential-seconds", "86401"},
  };
  for (const auto& arguments : refused) {
    EXPECT_FALSE(parse_options(arguments).ok()) << ::testing::PrintToString(arguments);
  }
}

}  // namespace
}  // namespace tavu::service
