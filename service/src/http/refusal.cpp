/*
 * Decides from the header block alone whether a request's framing must be refused.
 * Transfer-Encoding lines are split into their comma-separated codings, which must end in exactly
 * one chunked, and the count of Host lines is then checked against the version.
 */
#include "http/refusal.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tavu::service {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Only the input side is lowered, so the literal must stay lowercase; inputs of another length
// compare unequal.
bool is_chunked(std::string_view coding) {
  return std::ranges::equal(coding, std::string_view("chunked"), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

// Every coding of every line, in order; empty list elements are allowed and skipped.
std::vector<std::string_view> codings_of(const std::vector<std::string_view>& lines) {
  std::vector<std::string_view> codings;
  for (auto line : lines) {
    while (true) {
      const auto comma = line.find(',');
      // Example: "gzip, , chunked" gives "gzip" and "chunked"; the blank element between the
      // commas is skipped.
      if (const auto coding = trimmed(line.substr(0, comma)); !coding.empty()) {
        codings.push_back(coding);
      }
      if (comma == std::string_view::npos) break;
      line.remove_prefix(comma + 1);
    }
  }
  return codings;
}

}  // namespace

std::optional<Refusal> framing_refusal(unsigned version,
                                       const std::vector<std::string_view>& transfer_encodings,
                                       std::size_t host_lines) {
  if (!transfer_encodings.empty()) {
    // A Transfer-Encoding line whose value is empty yields no codings at all and is refused as
    // kLengthUnknown.
    const auto codings = codings_of(transfer_encodings);
    // Unless chunked comes last, and once, the body has no end the server can find.
    if (codings.empty() || !is_chunked(codings.back()) ||
        std::ranges::count_if(codings, is_chunked) > 1) {
      return Refusal::kLengthUnknown;
    }
    // By this point chunked is last and appears once, so more than one coding means another coding
    // precedes it: "gzip, chunked" gives kCodingUnsupported.
    if (codings.size() > 1) return Refusal::kCodingUnsupported;
  }
  // HTTP/1.0 (version 10) may omit Host, but a second Host line is refused in either version.
  if (host_lines > 1 || (version >= 11 && host_lines == 0)) return Refusal::kHostInvalid;
  return std::nullopt;
}

}  // namespace tavu::service
