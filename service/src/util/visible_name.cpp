#include "util/visible_name.h"

#include <algorithm>
#include <array>

namespace tavu::service {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

template <std::size_t N>
bool in_ranges(char32_t c, const std::array<Range, N>& ranges) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [c](const Range& range) { return c >= range.first && c <= range.last; });
}

// C0, DEL and C1 controls, and the line and paragraph separators, which break lines as they do.
constexpr std::array<Range, 3> kControls = {{{0x00, 0x1F}, {0x7F, 0x9F}, {0x2028, 0x2029}}};

// Arabic letter mark, left-to-right and right-to-left marks, embeddings and overrides, isolates.
constexpr std::array<Range, 4> kDirection = {
    {{0x061C, 0x061C}, {0x200E, 0x200F}, {0x202A, 0x202E}, {0x2066, 0x2069}}};

// Unicode's White_Space and Default_Ignorable_Code_Point characters (controls aside), plus the
// braille blank: a name made only of these shows as nothing.
constexpr std::array<Range, 21> kInvisible = {{
    {0x0020, 0x0020},   {0x00A0, 0x00A0}, {0x00AD, 0x00AD}, {0x034F, 0x034F},   {0x115F, 0x1160},
    {0x1680, 0x1680},   {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x2000, 0x200F},   {0x202F, 0x202F},
    {0x205F, 0x206F},   {0x2800, 0x2800}, {0x3000, 0x3000}, {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
}};

struct Lead {
  std::size_t length;
  char32_t bits;
  char32_t smallest;  // anything below is an overlong form
};

std::optional<Lead> read_lead(unsigned char byte) {
  if (byte < 0x80) return Lead{1, byte, 0};
  if ((byte & 0xE0) == 0xC0) return Lead{2, char32_t{byte} & 0x1F, 0x80};
  if ((byte & 0xF0) == 0xE0) return Lead{3, char32_t{byte} & 0x0F, 0x800};
  if ((byte & 0xF8) == 0xF0) return Lead{4, char32_t{byte} & 0x07, 0x10000};
  return std::nullopt;
}

// Reads one code point at `at` and moves past it; nothing for malformed UTF-8.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = read_lead(static_cast<unsigned char>(text[at]));
  if (!lead || at + lead->length > text.size()) return std::nullopt;
  char32_t value = lead->bits;
  for (std::size_t i = 1; i < lead->length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte & 0x3F);
  }
  if (value < lead->smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  at += lead->length;
  return value;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<std::string> visible_name(std::string_view text, std::size_t max_code_points) {
  const auto name = trim_blanks(text);
  std::size_t count = 0;
  bool visible = false;
  for (std::size_t at = 0; at < name.size();) {
    const auto c = next_code_point(name, at);
    if (!c || in_ranges(*c, kControls) || in_ranges(*c, kDirection)) return std::nullopt;
    if (++count > max_code_points) return std::nullopt;
    visible = visible || !in_ranges(*c, kInvisible);
  }
  if (!visible) return std::nullopt;
  return std::string(name);
}

}  // namespace tavu::service
