#pragma once

#include <string_view>

namespace tavu::host {

// Whether a URL may be handed to the system's default handler: a mail link, a telephone
// link or an http(s) URL whose first character after "//" is a word character.
[[nodiscard]] bool in_external_open_scope(std::string_view url);

}  // namespace tavu::host
