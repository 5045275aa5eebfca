#pragma once

#include <string>
#include <string_view>

namespace tavu::host {

// Notification servers that advertise "body-markup" read the body as markup; page text
// must show as written, so &, <, > and quotes become entities.
[[nodiscard]] std::string escape_notification_markup(std::string_view text);

}  // namespace tavu::host
