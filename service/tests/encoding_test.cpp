/*
 * Checks that base64_decode and base64url_decode each accept only their own spelling: standard
 * text must be padded and URL-safe text must not be, while a byte from 0x80 up, set leftover bits,
 * a letter of the other alphabet or trailing space makes either decoder answer nullopt, and empty
 * text decodes to no bytes.
 */
#include "util/encoding.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavu::service {
namespace {

using Decode = std::function<std::optional<Bytes>(std::string_view)>;

TEST(Encoding, Base64TextsDecodeOnlyInTheirOneSpelling) {
  // Wrapping both decoders in std::function lets one case table hold either of them.
  const Decode standard = base64_decode;
  const Decode url = base64url_decode;
  struct Case {
    const char* name;
    Decode decode;
    std::string text;
    std::optional<Bytes> bytes;
  };
  const std::vector<Case> cases = {
      {"standard", standard, "+/8=", Bytes{0xFB, 0xFF}},
      {"url", url, "-_8", Bytes{0xFB, 0xFF}},
      {"standard, empty", standard, "", Bytes{}},
      {"standard, a byte from 0x80 up for '/'", standard,
       "+\x80"
       "8=",
       std::nullopt},
      {"url, a byte from 0x80 up for '_'", url,
       "-\xFF"
       "8",
       std::nullopt},
      {"url, a high byte in a longer text", url,
       "qypxn0w\x8b"
       "7VOw",
       std::nullopt},
      {"standard, leftover bits set", standard, "+/9=", std::nullopt},
      {"standard, padding missing", standard, "+/8", std::nullopt},
      {"url, padded", url, "-_8=", std::nullopt},
      {"url, a standard letter", url, "+/8", std::nullopt},
      {"standard, trailing space", standard, "+/8= ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.decode(c.text), c.bytes) << c.name;
}

}  // namespace
}  // namespace tavu::service
