/*
 * Drives parse_range with a table of Range headers and file sizes, and checks which of its three
 * results comes back: WholeFile, RangeNotSatisfiable, or a ByteRange given as first byte and
 * length.
 */
#include "media/byte_range.h"

#include <gtest/gtest.h>

namespace tavu::service {
namespace {

TEST(ByteRange, ReadsOneRangeAgainstTheFileSize) {
  struct Case {
    const char* header;
    std::uint64_t size;
    std::optional<ByteRange> range;  // none: the whole file
    bool satisfiable = true;
  };
  // End bytes are inclusive and clamp to the size: bytes=10-19 gives first 10 and length 10, and
  // bytes=90-500 on 100 bytes gives 90 and 10. A suffix of -500 covers all 100 bytes from 0.
  // Malformed, reversed, multi-range, overflowing or non-byte headers fall back to the whole file.
  // A start at or past the end, -0, or any range on an empty file is not satisfiable.
  const Case cases[] = {
      {"", 100, std::nullopt},
      {"bytes=0-0", 100, ByteRange{0, 1}},
      {"bytes=10-19", 100, ByteRange{10, 10}},
      {"bytes=90-", 100, ByteRange{90, 10}},
      {"bytes=90-500", 100, ByteRange{90, 10}},
      {"bytes=-10", 100, ByteRange{90, 10}},
      {"bytes=-500", 100, ByteRange{0, 100}},
      {"bytes=100-", 100, std::nullopt, false},
      {"bytes=-0", 100, std::nullopt, false},
      {"bytes=0-", 0, std::nullopt, false},
      {"bytes=20-10", 100, std::nullopt},
      {"bytes=0-1,4-5", 100, std::nullopt},
      {"bytes=a-b", 100, std::nullopt},
      {"bytes=1 -2", 100, std::nullopt},
      {"bytes=-", 100, std::nullopt},
      {"bytes=99999999999999999999-", 100, std::nullopt},
      {"lines=0-1", 100, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_range(c.header, c.size);
    if (!c.satisfiable) {
      EXPECT_TRUE(std::holds_alternative<RangeNotSatisfiable>(parsed)) << c.header;
    } else if (!c.range) {
      EXPECT_TRUE(std::holds_alternative<WholeFile>(parsed)) << c.header;
    } else {
      const auto* range = std::get_if<ByteRange>(&parsed);
      ASSERT_NE(range, nullptr) << c.header;
      EXPECT_EQ(range->first, c.range->first) << c.header;
      EXPECT_EQ(range->length, c.range->length) << c.header;
    }
  }
}

}  // namespace
}  // namespace tavu::service
