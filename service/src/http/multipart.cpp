/*
 * Parses a multipart/form-data body. The boundary is read from the Content-Type, then the parser
 * walks the delimiters and reads each part's headers into a FormPart. It allows at most 16 parts,
 * part headers of up to 8 KiB and boundaries of up to 70 characters. Any malformed part, or a form
 * with no parts, rejects the whole body.
 */
#include "http/multipart.h"

#include <algorithm>
#include <cctype>

namespace tavu::service {
namespace {

constexpr std::size_t kMaxParts = 16;
constexpr std::size_t kMaxPartHeader = 8 * 1024;
// 70 characters is the multipart boundary maximum of RFC 2046.
constexpr std::size_t kMaxBoundary = 70;

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value of `name` among "; name=value" parameters, quoted or not.
std::optional<std::string> parameter(std::string_view header, std::string_view name) {
  // `at` always indexes a ';' in `header`. The name is compared lower-cased, so `name` must be
  // passed in lower case.
  std::size_t at = header.find(';');
  while (at != std::string_view::npos) {
    auto rest = trim(header.substr(at + 1));
    const auto eq = rest.find('=');
    // A parameter without '=' ends the search with nothing, even if the wanted name comes later.
    if (eq == std::string_view::npos) return std::nullopt;
    const bool match = lower(trim(rest.substr(0, eq))) == name;
    auto value = rest.substr(eq + 1);
    std::string out;
    std::size_t used = 0;
    if (!value.empty() && value.front() == '"') {
      std::size_t i = 1;
      for (; i < value.size() && value[i] != '"'; ++i) {
        // A backslash escapes the next character: "a\"b" yields a"b.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        out.push_back(value[i]);
      }
      // An unterminated quote makes the whole header unreadable.
      if (i >= value.size()) return std::nullopt;
      used = i + 1;
    } else {
      used = std::min(value.find(';'), value.size());
      out = std::string(trim(value.substr(0, used)));
    }
    if (match) return out;
    const auto next = value.find(';', used);
    if (next == std::string_view::npos) return std::nullopt;
    // `value` is a view into `header`, so pointer difference turns its ';' back into an offset in
    // `header`. For `form-data; name="f"; filename="a.png"`, "filename" is found on the second
    // pass.
    at = static_cast<std::size_t>(value.data() + next - header.data());
  }
  return std::nullopt;
}

std::optional<FormPart> read_part(std::string_view part) {
  const auto header_end = part.find("\r\n\r\n");
  // The header block ends at the first blank line and may not exceed 8 KiB.
  if (header_end == std::string_view::npos || header_end > kMaxPartHeader) return std::nullopt;
  FormPart result;
  bool disposition = false;
  auto headers = part.substr(0, header_end);
  while (!headers.empty()) {
    const auto line_end = std::min(headers.find("\r\n"), headers.size());
    const auto line = headers.substr(0, line_end);
    headers = line_end == headers.size() ? std::string_view() : headers.substr(line_end + 2);
    const auto colon = line.find(':');
    // Every header line needs a colon. Headers other than disposition and type are ignored.
    if (colon == std::string_view::npos) return std::nullopt;
    const auto field = lower(trim(line.substr(0, colon)));
    const auto value = trim(line.substr(colon + 1));
    if (field == "content-disposition") {
      // The disposition type is compared case-insensitively and must be form-data with a non-empty
      // name.
      if (lower(trim(value.substr(0, value.find(';')))) != "form-data") return std::nullopt;
      auto name = parameter(value, "name");
      if (!name || name->empty()) return std::nullopt;
      result.name = std::move(*name);
      // An absent filename stays empty, while filename="" gives an empty string, so the two can be
      // told apart.
      result.filename = parameter(value, "filename");
      disposition = true;
    } else if (field == "content-type") {
      result.content_type = std::string(value);
    }
  }
  if (!disposition) return std::nullopt;
  // The data runs to just before the CRLF that precedes the next delimiter, because that CRLF
  // belongs to the separator.
  result.data = part.substr(header_end + 4);
  return result;
}

}  // namespace

std::optional<std::vector<FormPart>> parse_form_data(std::string_view content_type,
                                                     std::string_view body) {
  // The media type is compared case-insensitively, ignoring its parameters.
  if (lower(trim(content_type.substr(0, content_type.find(';')))) != "multipart/form-data") {
    return std::nullopt;
  }
  const auto boundary = parameter(content_type, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > kMaxBoundary) return std::nullopt;
  const std::string delimiter = "--" + *boundary;
  const std::string separator = "\r\n" + delimiter;
  // Whatever comes before the first delimiter is a preamble.
  auto at = body.starts_with(delimiter) ? 0 : body.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  at += body.starts_with(delimiter) ? delimiter.size() : separator.size();
  std::vector<FormPart> parts;
  while (true) {
    // "--" right after a delimiter closes the form, and whatever follows is ignored. A form with
    // no parts is refused.
    if (body.substr(at).starts_with("--"))
      return parts.empty() ? std::nullopt : std::optional(parts);
    // Transport padding after a delimiter, then its line break.
    while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
    // Only blanks may come between a delimiter and its CRLF.
    if (body.substr(at, 2) != "\r\n") return std::nullopt;
    at += 2;
    const auto end = body.find(separator, at);
    // A part with no following delimiter is unterminated. A 17th part is refused.
    if (end == std::string_view::npos || parts.size() == kMaxParts) return std::nullopt;
    auto part = read_part(body.substr(at, end - at));
    if (!part) return std::nullopt;
    parts.push_back(std::move(*part));
    // Moves past the separator onto what follows the boundary: either "--" or padding and a CRLF.
    at = end + separator.size();
  }
}

}  // namespace tavu::service
