#include "encoding/markup.h"

#include <gtest/gtest.h>

namespace tavu::host {
namespace {

TEST(Markup, EscapesMarkupCharacters) {
  EXPECT_EQ(escape_markup("<b>Ayşe</b> & \"Ali\" 'x'"),
            "&lt;b&gt;Ayşe&lt;/b&gt; &amp; &quot;Ali&quot; 'x'");
  EXPECT_EQ(escape_markup("&amp;"), "&amp;amp;");
  EXPECT_EQ(escape_markup(""), "");
}

}  // namespace
}  // namespace tavu::host
