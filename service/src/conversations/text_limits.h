#pragma once

#include <cstddef>
#include <string>

namespace tavu::service {

// Limits on user texts count characters (code points), not bytes. Texts reaching here come
// from parsed JSON, which is valid UTF-8.
[[nodiscard]] std::size_t code_points(const std::string& text);
// The first `limit` code points of the text.
[[nodiscard]] std::string cut_code_points(const std::string& text, std::size_t limit);
// Without leading and trailing blanks and line breaks.
[[nodiscard]] std::string trimmed(const std::string& text);

}  // namespace tavu::service
