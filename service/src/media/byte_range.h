#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace tavu::service {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

struct WholeFile {};
struct RangeNotSatisfiable {};

// Reads a Range header against a file of `size` bytes: one "bytes=" range ("a-b", "a-" or
// "-n"), the whole file when there is no header or it cannot be read (several ranges
// included), or not satisfiable when the range starts past the end.
std::variant<WholeFile, ByteRange, RangeNotSatisfiable> parse_range(std::string_view header,
                                                                    std::uint64_t size);

}  // namespace tavu::service
