#include "asset_gen/inline_scripts.h"

#include <gtest/gtest.h>

namespace tavu::host::asset_gen {
namespace {

struct ScanCase {
  const char* name;
  const char* html;
  std::vector<std::string> findings;
};

class InlineScriptsTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(InlineScriptsTest, FindsWhatThePolicyWouldBlock) {
  EXPECT_EQ(find_inline_scripts(GetParam().html), GetParam().findings);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, InlineScriptsTest,
    ::testing::Values(
        ScanCase{"ExternalModule",
                 R"(<script type="module" crossorigin src="/assets/a.js"></script>)",
                 {}},
        ScanCase{"EmptyInline", "<script></script><script>\n  \n</script>", {}},
        ScanCase{
            "InlineScript", "<html>\n<script>boot()</script>", {"line 2: inline <script> element"}},
        ScanCase{"UpperCase",
                 "<SCRIPT type=text/javascript>x</SCRIPT>",
                 {"line 1: inline <script> element"}},
        ScanCase{"JsonData",
                 R"(<script type="application/json">{"a":1}</script>)",
                 {"line 1: inline <script> element"}},
        ScanCase{"SrcWithBody", R"(<script src="/a.js">ignored</script>)", {}},
        ScanCase{"Unclosed", "<script>x", {"line 1: inline <script> element"}},
        ScanCase{"Handler",
                 "<body>\n\n<img src=x OnError=\"go()\">",
                 {"line 3: event-handler attribute onerror"}},
        ScanCase{"UnquotedHandler",
                 "<a onclick=go()>x</a>",
                 {"line 1: event-handler attribute onclick"}},
        ScanCase{"TwoFindings",
                 "<div onload=''></div>\n<script> a </script>",
                 {"line 1: event-handler attribute onload", "line 2: inline <script> element"}},
        ScanCase{"DataAttribute",
                 R"(<div data-onclick="x" one="1" on="x">)",
                 {"line 1: event-handler attribute one"}},
        ScanCase{"HandlerTextInsideValue",
                 R"html(<a title="onclick=go()" href="/x">onclick="x"</a>)html",
                 {}},
        ScanCase{"Comment", "<!-- <script>old()</script> <a onclick=x> -->", {}},
        ScanCase{"ScriptTextIsNotMarkup", "<script src=/a.js></script><p>if (a <b) {}</p>", {}},
        ScanCase{"TextOutsideTags", "<p>1 < 2 and onclick=\"x\"</p>", {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavu::host::asset_gen
