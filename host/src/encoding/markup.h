#pragma once

#include <string>
#include <string_view>

namespace tavu::host {

// Text placed inside markup (an HTML attribute, a notification body that the server reads
// as markup) must show as written: &, <, > and double quotes become entities.
[[nodiscard]] std::string escape_markup(std::string_view text);

}  // namespace tavu::host
