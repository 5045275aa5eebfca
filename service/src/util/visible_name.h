#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavu::service {

// Without leading and trailing blanks and line breaks.
std::string_view trim_blanks(std::string_view text);

// The rule for every name people see (display names, group titles, device and passkey names):
// trimmed of blanks, 1 to `max_code_points` code points of valid UTF-8, no control characters
// (C0, DEL, C1, line and paragraph separators), no bidirectional embeddings, overrides,
// isolates or marks (which can make a name read as another), and at least one character that
// is neither white space nor invisible. Returns the trimmed name, or nothing.
std::optional<std::string> visible_name(std::string_view text, std::size_t max_code_points);

}  // namespace tavu::service
