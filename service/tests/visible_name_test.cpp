/*
 * Checks visible_name against a table of typed text and the value it should store, or nullopt for
 * a refusal. Blanks around the name are trimmed. Letters of any script, emoji joined by a
 * zero-width joiner and right-to-left letters pass unchanged. A name is refused when nothing
 * visible is left, when it is over the limit, when it holds a control, a line or paragraph break
 * or a bidirectional formatting character, or when it is not valid UTF-8.
 */
#include "util/visible_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavu::service {
namespace {

TEST(VisibleName, TrimsAndRefusesWhatCannotBeSeenOrReordersText) {
  struct Case {
    const char* why;
    std::string typed;
    std::optional<std::string> stored;
  };
  const std::string cedilla = "\u00e7";
  std::string longest;
  // "ç" takes two bytes in UTF-8, so eight of them make 16 bytes but 8 code points. Against the
  // limit of 8, the name fits only when length is counted in code points, and one more character
  // tips it over.
  for (int i = 0; i < 8; ++i) longest += cedilla;
  const std::vector<Case> cases = {
      {"plain", "Ali", "Ali"},
      {"blanks around are trimmed", "  Ali Veli \n", "Ali Veli"},
      {"letters of any script", "\u00c7a\u011fr\u0131 \u674e\u96f7",
       "\u00c7a\u011fr\u0131 \u674e\u96f7"},
      {"an emoji joined by a zero-width joiner", "\U0001F469\u200D\U0001F4BB",
       "\U0001F469\u200D\U0001F4BB"},
      {"right-to-left letters without controls", "\u05e9\u05dc\u05d5\u05dd",
       "\u05e9\u05dc\u05d5\u05dd"},
      {"exactly at the limit in code points, not bytes", longest, longest},
      {"over the limit", longest + "x", std::nullopt},
      {"empty", "", std::nullopt},
      {"only blanks", " \t ", std::nullopt},
      {"only a zero-width space", "\u200B", std::nullopt},
      {"only no-break and em spaces", "\u00A0\u2003", std::nullopt},
      {"only a Hangul filler", "\u3164", std::nullopt},
      {"only a braille blank", "\u2800\u2800", std::nullopt},
      {"only a variation selector and a soft hyphen", "\uFE0F\u00AD", std::nullopt},
      {"a line break inside", "Ali\nVeli", std::nullopt},
      {"a tab inside", "Ali\tVeli", std::nullopt},
      {"DEL", "Ali\x7f", std::nullopt},
      {"a C1 control", "Ali\u0085", std::nullopt},
      {"a line separator", "Ali\u2028Veli", std::nullopt},
      {"a right-to-left override", "inv\u202Efdp", std::nullopt},
      {"a left-to-right embedding", "\u202AAli", std::nullopt},
      {"a pop directional formatting", "Ali\u202C", std::nullopt},
      {"a first-strong isolate", "\u2068Ali\u2069", std::nullopt},
      {"a right-to-left mark", "Ali\u200F", std::nullopt},
      {"an Arabic letter mark", "\u061CAli", std::nullopt},
      {"a cut multi-byte character", "Ali\xC3", std::nullopt},
      {"an overlong slash", "Ali\xC0\xAF", std::nullopt},
      {"an encoded surrogate", "Ali\xED\xA0\x80", std::nullopt},
  };
  // The limit passed is 8, the same count that longest is built to, and the streamed reason names
  // the failing row.
  for (const auto& c : cases) EXPECT_EQ(visible_name(c.typed, 8), c.stored) << c.why;
}

}  // namespace
}  // namespace tavu::service
