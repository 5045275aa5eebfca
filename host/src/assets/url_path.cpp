/*
 * Turns a raw URL path into UTF-8 text in two passes: percent escapes are decoded to bytes first,
 * and then the whole byte string is validated. Validating after decoding matters because escapes
 * such as "%FF" or "%C3" alone can produce bytes that are not well-formed UTF-8. Each maximal
 * ill-formed subpart becomes one U+FFFD, and well-formed sequences are copied unchanged.
 */
#include "assets/url_path.h"

#include <optional>

namespace tavu::host {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::optional<int> hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the "%". So "a%2Fb" decodes to "a/b", while a trailing
    // "%2" or a "%zz" is copied literally.
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto high = hex_value(text[i + 1]);
      const auto low = hex_value(text[i + 2]);
      if (high && low) {
        out.push_back(static_cast<char>(*high * 16 + *low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Length of the well-formed UTF-8 sequence starting at bytes[i], or 0 with `bad_length` set to
// the maximal subpart that one replacement character stands for.
std::size_t utf8_sequence(std::string_view bytes, std::size_t i, std::size_t& bad_length) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // The lead byte fixes the length, and these cases narrow the allowed range of the first
  // continuation byte. C0, C1 and F5 and above are never valid leads. E0 needs A0–BF (no
  // overlongs), ED needs 80–9F (no surrogates), F0 needs 90–BF, and F4 needs 80–8F (nothing above
  // U+10FFFF).
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    bad_length = 1;
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= bytes.size()) {
      // Here bad_length is the count of bytes already accepted. The offending byte is examined
      // again as a new start. Example: E2 82 41 yields one U+FFFD for E2 82, and then "A" is
      // copied.
      bad_length = k;
      return 0;
    }
    const auto byte = static_cast<unsigned char>(bytes[i + k]);
    const unsigned char min = k == 1 ? low : 0x80;
    const unsigned char max = k == 1 ? high : 0xBF;
    if (byte < min || byte > max) {
      bad_length = k;
      return 0;
    }
  }
  return length;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII bytes are always complete sequences, so they are copied without calling utf8_sequence.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    std::size_t bad_length = 0;
    const std::size_t length = utf8_sequence(bytes, i, bad_length);
    if (length == 0) {
      out.append(kReplacement);
      i += bad_length;
      continue;
    }
    out.append(bytes.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace

std::string percent_decode_path(std::string_view path) {
  return replace_invalid_utf8(percent_decode(path));
}

}  // namespace tavu::host
