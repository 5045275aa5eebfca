#include "proxy/proxy_config.h"

#include <gtest/gtest.h>

#include "proxy/proxy_argument.h"

namespace tavu::host {
namespace {

ProxyConfig enabled(std::string scheme, std::string host, std::uint16_t port) {
  return ProxyConfig{
      .enabled = true, .scheme = std::move(scheme), .host = std::move(host), .port = port};
}

TEST(ProxyConfig, DefaultSchemeIsSocks5) { EXPECT_EQ(default_scheme(), "socks5"); }

struct NormalizeCase {
  std::string scheme;
  std::string host;
  std::string expected_scheme;
  std::string expected_host;
};

class NormalizeTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTest, TrimsAndFoldsTheScheme) {
  const auto& c = GetParam();
  ProxyConfig input = enabled(c.scheme, c.host, 1080);
  input.username = " user ";
  input.password = " pass ";
  const ProxyConfig result = normalized(input);
  EXPECT_EQ(result.scheme, c.expected_scheme);
  EXPECT_EQ(result.host, c.expected_host);
  EXPECT_EQ(result.username, " user ");
  EXPECT_EQ(result.password, " pass ");
  EXPECT_EQ(result.port, 1080);
  EXPECT_TRUE(result.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Records, NormalizeTest,
    ::testing::Values(NormalizeCase{" SOCKS ", "  proxy.example ", "socks5", "proxy.example"},
                      NormalizeCase{"socks5", "h", "socks5", "h"},
                      NormalizeCase{"", "h", "socks5", "h"},
                      NormalizeCase{"\tHTTP\n", "h", "http", "h"},
                      NormalizeCase{"HTTPS", "h", "https", "h"},
                      NormalizeCase{"socks4", "h", "socks4", "h"},
                      // Unicode white space (no-break space, ideographic space) is trimmed too.
                      NormalizeCase{"http", "\xC2\xA0h\xE3\x80\x80", "http", "h"}));

struct ValidateCase {
  const char* name;
  ProxyConfig config;
  std::optional<std::string> error;
};

class ValidateTest : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(ValidateTest, FirstBrokenRuleWins) {
  EXPECT_EQ(validate(GetParam().config), GetParam().error);
}

const std::string kBadScheme = "Proxy türü yalnızca SOCKS5 veya HTTP olabilir";
const std::string kBadHost = "Proxy sunucu adresi geçersiz";
const std::string kBadPort = "Proxy portu 1-65535 arasında olmalıdır";

INSTANTIATE_TEST_SUITE_P(
    Records, ValidateTest,
    ::testing::Values(
        ValidateCase{"DisabledIsAlwaysValid", {.scheme = "https", .host = "a b"}, std::nullopt},
        ValidateCase{"Socks", enabled(" SOCKS ", " h ", 1080), std::nullopt},
        ValidateCase{"Http", enabled("http", "10.0.0.1", 3128), std::nullopt},
        ValidateCase{"Ipv6", enabled("http", "::1", 8080), std::nullopt},
        ValidateCase{"Https", enabled("https", "h", 443), kBadScheme},
        ValidateCase{"SchemeBeforeHost", enabled("ftp", "", 0), kBadScheme},
        ValidateCase{"EmptyHost", enabled("http", "  ", 80), kBadHost},
        ValidateCase{"Slash", enabled("http", "a/b", 80), kBadHost},
        ValidateCase{"Space", enabled("http", "a b", 80), kBadHost},
        ValidateCase{"At", enabled("http", "u@h", 80), kBadHost},
        ValidateCase{"Hash", enabled("http", "h#", 80), kBadHost},
        ValidateCase{"Question", enabled("http", "h?", 80), kBadHost},
        ValidateCase{"Backslash", enabled("http", "a\\b", 80), kBadHost},
        ValidateCase{"Control",
                     enabled("http",
                             "a\x01"
                             "b",
                             80),
                     kBadHost},
        ValidateCase{"Delete",
                     enabled("http",
                             "a\x7F"
                             "b",
                             80),
                     kBadHost},
        ValidateCase{"C1Control",
                     enabled("http",
                             "a\xC2\x85"
                             "b",
                             80),
                     kBadHost},
        ValidateCase{"InnerUnicodeSpace",
                     enabled("http",
                             "a\xE2\x80\x83"
                             "b",
                             80),
                     kBadHost},
        ValidateCase{"HostBeforePort", enabled("http", "a b", 0), kBadHost},
        ValidateCase{"PortZero", enabled("http", "h", 0), kBadPort},
        ValidateCase{"UnparsableAddress", enabled("http", "a:b", 80),
                     "Proxy adresi ayrıştırılamadı"},
        ValidateCase{"InvalidHostCharacter", enabled("socks5", "a<b", 80),
                     "Proxy adresi ayrıştırılamadı"}),
    [](const auto& info) { return info.param.name; });

struct UrlCase {
  const char* name;
  ProxyConfig config;
  std::optional<std::string> url;
  std::optional<std::string> error;
};

class ToUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ToUrlTest, BuildsTheAddress) {
  const auto& c = GetParam();
  const auto result = to_url(c.config);
  if (c.error) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), *c.error);
  } else {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), c.url);
  }
}

ProxyConfig with_credentials(std::string username, std::string password) {
  ProxyConfig config = enabled("socks5", "proxy.example", 1080);
  config.username = std::move(username);
  config.password = std::move(password);
  return config;
}

INSTANTIATE_TEST_SUITE_P(
    Records, ToUrlTest,
    ::testing::Values(
        UrlCase{
            "Disabled", {.scheme = "socks5", .host = "h", .port = 1}, std::nullopt, std::nullopt},
        UrlCase{"Socks", enabled(" Socks ", " Proxy.Example ", 1080), "socks5://proxy.example:1080",
                std::nullopt},
        UrlCase{"Http", enabled("http", "10.1.2.3", 3128), "http://10.1.2.3:3128", std::nullopt},
        UrlCase{"Ipv6Bracketed", enabled("http", "::1", 8080), "http://[::1]:8080", std::nullopt},
        UrlCase{"Ipv6AlreadyBracketed", enabled("http", "[::1]", 8080), "http://[::1]:8080",
                std::nullopt},
        UrlCase{"Unsupported", enabled("https", "h", 1), std::nullopt, "Desteklenmeyen proxy türü"},
        UrlCase{"NoHost", enabled("http", "", 1), std::nullopt, "Sunucu ve port gerekli"},
        UrlCase{"NoPort", enabled("http", "h", 0), std::nullopt, "Sunucu ve port gerekli"},
        UrlCase{"BadIpv6", enabled("http", "[::1", 80), std::nullopt,
                "Proxy adresi ayrıştırılamadı"},
        UrlCase{"User", with_credentials("ali", ""), "socks5://ali@proxy.example:1080",
                std::nullopt},
        UrlCase{"UserAndPassword", with_credentials("ali", "gizli"),
                "socks5://ali:gizli@proxy.example:1080", std::nullopt},
        UrlCase{"ReservedCharactersEncoded", with_credentials("a:b@c", "p:w@d/%"),
                "socks5://a%3Ab%40c:p%3Aw%40d%2F%25@proxy.example:1080", std::nullopt},
        UrlCase{"NonAsciiEncoded", with_credentials("ağ", "ş p"),
                "socks5://a%C4%9F:%C5%9F%20p@proxy.example:1080", std::nullopt},
        UrlCase{"PasswordWithoutUser", with_credentials("", "gizli"), "socks5://proxy.example:1080",
                std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct JsonCase {
  const char* name;
  const char* json;
  std::optional<ProxyConfig> config;
};

class FromJsonTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(FromJsonTest, ReadsTheRecord) {
  const auto result = proxy_config_from_json(nlohmann::json::parse(GetParam().json));
  if (GetParam().config) {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), *GetParam().config);
  } else {
    EXPECT_FALSE(result.ok());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, FromJsonTest,
    ::testing::Values(
        JsonCase{
            "Full",
            R"({"enabled":true,"scheme":"http","host":"h","port":8080,"username":"u","password":"p","x":1})",
            ProxyConfig{true, "http", "h", 8080, "u", "p"}},
        JsonCase{"Defaults", R"({"enabled":false})", ProxyConfig{false, "socks5", "", 0, "", ""}},
        JsonCase{"PortLimit", R"({"enabled":true,"port":65535})",
                 ProxyConfig{true, "socks5", "", 65535, "", ""}},
        JsonCase{"NoEnabled", R"({"scheme":"http","host":"h","port":1})", std::nullopt},
        JsonCase{"EnabledNotBoolean", R"({"enabled":1})", std::nullopt},
        JsonCase{"PortTooLarge", R"({"enabled":true,"port":65536})", std::nullopt},
        JsonCase{"PortNegative", R"({"enabled":true,"port":-1})", std::nullopt},
        JsonCase{"PortFraction", R"({"enabled":true,"port":80.5})", std::nullopt},
        JsonCase{"PortText", R"({"enabled":true,"port":"80"})", std::nullopt},
        JsonCase{"HostNotText", R"({"enabled":true,"host":1})", std::nullopt},
        JsonCase{"NotAnObject", R"([true])", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(ProxyConfig, JsonKeepsTheMemberOrder) {
  EXPECT_EQ(
      proxy_config_to_json(ProxyConfig{true, "http", "h", 8080, "u", "p"}).dump(),
      R"({"enabled":true,"scheme":"http","host":"h","port":8080,"username":"u","password":"p"})");
}

struct ArgumentCase {
  const char* url;
  std::optional<std::string> argument;
};

class ProxyArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ProxyArgumentTest, UsesSchemeHostAndPortOnly) {
  EXPECT_EQ(proxy_server_argument(GetParam().url), GetParam().argument);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ProxyArgumentTest,
    ::testing::Values(ArgumentCase{"http://[::1]:8080", "--proxy-server=http://[::1]:8080"},
                      ArgumentCase{"socks5://host:1080", "--proxy-server=socks5://host:1080"},
                      ArgumentCase{"socks5://a%3Ab:p%40w@host:1080",
                                   "--proxy-server=socks5://host:1080"},
                      ArgumentCase{"http://b\xC3\xBC"
                                   "cher.example:3128",
                                   "--proxy-server=http://xn--bcher-kva.example:3128"},
                      ArgumentCase{"http://host", std::nullopt},
                      ArgumentCase{"not a url", std::nullopt}));

TEST(ProxyArgument, Ipv6RecordEndsAsBracketedArgument) {
  const auto url = to_url(enabled("http", "::1", 8080));
  ASSERT_TRUE(url.ok() && url.value());
  EXPECT_EQ(proxy_server_argument(*url.value()), "--proxy-server=http://[::1]:8080");
}

}  // namespace
}  // namespace tavu::host
