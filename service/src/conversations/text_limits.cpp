/*
 * Measures and cuts UTF-8 texts by code points, found by skipping continuation bytes, and trims
 * blanks and line breaks from both ends of a text.
 */
#include "conversations/text_limits.h"

#include <algorithm>

namespace tavu::service {
namespace {

// A continuation byte has the top two bits 10; every other byte starts a code point.
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::size_t code_points(const std::string& text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return !continuation_byte(c); }));
}

std::string cut_code_points(const std::string& text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continuation_byte(text[i])) continue;
    // Cuts at the lead byte of code point number limit+1, so a multi-byte character is never
    // split. With limit 0 a non-empty text gives "".
    if (seen == limit) return text.substr(0, i);
    ++seen;
  }
  return text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // For "  ab \n": first is 2, the last non-blank is 3, and substr(2, 2) gives "ab".
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace tavu::service
