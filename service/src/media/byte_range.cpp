/*
 * Interprets an HTTP Range header for a file of known size as the whole file, one byte range, or
 * an unsatisfiable range. Anything malformed or unsupported falls back to the whole file rather
 * than an error. number() accepts only a complete decimal string that fits in 64 bits.
 */
#include "media/byte_range.h"

#include <algorithm>
#include <charconv>

namespace tavu::service {
namespace {

std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects trailing text such as "12a" and values that overflow uint64.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::variant<WholeFile, ByteRange, RangeNotSatisfiable> parse_range(std::string_view header,
                                                                    std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return WholeFile{};
  const auto spec = header.substr(kUnit.size());
  const auto dash = spec.find('-');
  // Several comma-separated ranges are not supported and are served as the whole file.
  if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) {
    return WholeFile{};
  }
  const auto first_text = spec.substr(0, dash);
  const auto last_text = spec.substr(dash + 1);
  // Suffix form: "-500" on a 1000-byte file gives first 500 and length 500, while "-5000" is
  // clamped to the whole 1000 bytes.
  if (first_text.empty()) {
    const auto suffix = number(last_text);
    if (!suffix) return WholeFile{};
    // "-0" asks for nothing, and an empty file cannot hold any suffix.
    if (*suffix == 0 || size == 0) return RangeNotSatisfiable{};
    const auto length = std::min(*suffix, size);
    return ByteRange{size - length, length};
  }
  const auto first = number(first_text);
  if (!first) return WholeFile{};
  // Without an end, the range runs to the last byte.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    const auto given = number(last_text);
    if (!given || *given < *first) return WholeFile{};
    // An end past the file is clamped: "bytes=0-9999" on 100 bytes gives last 99 and length 100.
    last = std::min(*given, last);
  }
  // This check also covers size 0, so the length computed below never uses the placeholder last of
  // 0.
  if (*first >= size) return RangeNotSatisfiable{};
  return ByteRange{*first, last - *first + 1};
}

}  // namespace tavu::service
