#include <gtest/gtest.h>

#include <string>

#include "navigation/external_open_scope.h"
#include "navigation/navigation_policy.h"

namespace tavu::host {
namespace {

struct NavigationCase {
  const char* scheme;
  const char* host;
  bool allowed;
};

class AllowedNavigationTest : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(AllowedNavigationTest, Decides) {
  const auto& c = GetParam();
  EXPECT_EQ(allowed_navigation(c.scheme, c.host), c.allowed) << c.scheme << "://" << c.host;
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, AllowedNavigationTest,
    ::testing::Values(NavigationCase{"tavu", "app", true}, NavigationCase{"tavu", "other", false},
                      NavigationCase{"tavu", "", false}, NavigationCase{"about", "", true},
                      // The asset host over http(s), whatever the port.
                      NavigationCase{"http", "app", true}, NavigationCase{"https", "app", true},
                      // The service's web client and everything else are refused.
                      NavigationCase{"http", "127.0.0.1", false},
                      NavigationCase{"https", "tavu.example", false},
                      NavigationCase{"http", "app.evil.example", false},
                      NavigationCase{"http", "", false}, NavigationCase{"file", "", false},
                      NavigationCase{"data", "", false}, NavigationCase{"javascript", "", false},
                      NavigationCase{"mailto", "", false}, NavigationCase{"ws", "app", false}));

struct ScopeCase {
  std::string url;
  bool in_scope;
};

class ExternalOpenScopeTest : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(ExternalOpenScopeTest, MatchesTheScopeExpression) {
  EXPECT_EQ(in_external_open_scope(GetParam().url), GetParam().in_scope) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ExternalOpenScopeTest,
    ::testing::Values(
        ScopeCase{"https://tavu.example/admin/", true}, ScopeCase{"http://example.com", true},
        ScopeCase{"https://a1", true}, ScopeCase{"mailto:someone@example.com", true},
        ScopeCase{"tel:+905551112233", false},  // "+" is no word character
        ScopeCase{"tel:05551112233", true},
        // A word character must follow the scheme, then at least one more.
        ScopeCase{"https://a", false}, ScopeCase{"https://", false},
        ScopeCase{"https://-x.example", false}, ScopeCase{"https:///example.com", false},
        ScopeCase{"mailto:", false}, ScopeCase{"HTTPS://example.com", false},
        ScopeCase{"javascript:alert(1)", false}, ScopeCase{"file:///etc/passwd", false},
        ScopeCase{"/relative", false}, ScopeCase{"ftp://example.com", false},
        ScopeCase{" https://example.com", false}, ScopeCase{"https://a\nb", false},
        ScopeCase{"https://ab\nc", true},
        ScopeCase{"https://example.com/" + std::string(200000, 'a'), true}));

}  // namespace
}  // namespace tavu::host
