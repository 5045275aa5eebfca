#pragma once

#include <string_view>

namespace tavu::host {

// Whether a top-level navigation may proceed; `scheme` and `host` come from a parsed URL
// (already lower case). Only the asset origin (any port) and "about" pages are allowed.
[[nodiscard]] bool allowed_navigation(std::string_view scheme, std::string_view host);

}  // namespace tavu::host
