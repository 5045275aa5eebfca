#pragma once

#include <string>
#include <string_view>

namespace tavu::host {

// Percent-decodes a URL path; invalid UTF-8 in the result becomes U+FFFD.
// A "%" not followed by two hex digits stays as it is.
[[nodiscard]] std::string percent_decode_path(std::string_view path);

}  // namespace tavu::host
