/*
 * Inserts a Content-Security-Policy meta element into an HTML document. It goes right after the
 * opening head tag, or else after the html tag, or else after the doctype, or else at the very
 * start. The scan is a light tag finder that skips comments and honours quoted attributes, not a
 * full HTML parser.
 */
#include "assets/policy_meta.h"

#include <cctype>
#include <optional>

#include "encoding/markup.h"

namespace tavu::host {
namespace {

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is lower-cased, so the prefix must be given in lower case.
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  }
  return true;
}

// Index just past the ">" closing the tag that starts at `at`, honouring quoted attributes.
std::optional<std::size_t> tag_end(std::string_view html, std::size_t at) {
  char quote = 0;
  for (std::size_t i = at; i < html.size(); ++i) {
    const char c = html[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::nullopt;
}

// Index just past the first start tag named `name` (lower case) outside comments.
std::optional<std::size_t> after_start_tag(std::string_view html, std::string_view name) {
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    // Comments are skipped whole, so a tag written inside one is not matched. An unclosed comment
    // ends the search.
    if (html.substr(i).starts_with("<!--")) {
      const auto close = html.find("-->", i + 4);
      if (close == std::string_view::npos) return std::nullopt;
      i = close + 3;
      continue;
    }
    const std::size_t name_end = i + 1 + name.size();
    // The name must end at a space, >, / or the end of input, so <header> does not match head.
    if (starts_with_ci(html, i + 1, name) &&
        (name_end == html.size() || std::isspace(static_cast<unsigned char>(html[name_end])) ||
         html[name_end] == '>' || html[name_end] == '/')) {
      return tag_end(html, i);
    }
    ++i;
  }
  return std::nullopt;
}

}  // namespace

std::string insert_policy_meta(std::string_view html, std::string_view policy) {
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escape_markup(policy) + "\">";
  std::optional<std::size_t> at = after_start_tag(html, "head");
  if (!at) at = after_start_tag(html, "html");
  if (!at) at = after_start_tag(html, "!doctype");
  // Example: for <!doctype html><html><head><title>, the meta lands right after <head>. A fragment
  // with none of the three tags gets it at offset 0.
  const std::size_t position = at.value_or(0);

  std::string out;
  out.reserve(html.size() + meta.size());
  out.append(html.substr(0, position)).append(meta).append(html.substr(position));
  return out;
}

}  // namespace tavu::host
