#pragma once

#include <string>
#include <string_view>

namespace tavu::host {

// Standard base64 with padding.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

}  // namespace tavu::host
