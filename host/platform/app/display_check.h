#pragma once

#include <optional>
#include <string>

namespace tavu::host::platform {

// Qt aborts the process when it cannot open its display, so the host asks first.
// Returns why no display can be used, or nothing when one can.
std::optional<std::string> display_unavailable_reason();

}  // namespace tavu::host::platform
