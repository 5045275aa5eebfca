#include "notify/notification_text.h"

#include <gtest/gtest.h>

namespace tavu::host {
namespace {

TEST(NotificationText, EscapesMarkupCharacters) {
  EXPECT_EQ(escape_notification_markup("<b>Ayşe</b> & \"Ali\" 'x'"),
            "&lt;b&gt;Ayşe&lt;/b&gt; &amp; &quot;Ali&quot; &#39;x&#39;");
  EXPECT_EQ(escape_notification_markup("&amp;"), "&amp;amp;");
  EXPECT_EQ(escape_notification_markup(""), "");
}

}  // namespace
}  // namespace tavu::host
