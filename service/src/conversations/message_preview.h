#pragma once

#include <string>

namespace tavu::service {

// The conversation list's one-line preview of a message the service can read: a fixed label
// for media and cards, else the text with blanks collapsed, cut to 80 characters.
[[nodiscard]] std::string message_preview(const std::string& kind, const std::string& body,
                                          bool deleted);

}  // namespace tavu::service
