#pragma once

#include "bridge/core_commands.h"

namespace tavu::host::platform {

class DbusNotifier;

// The commands' platform side: native notifications, the system's URL handler, restart.
[[nodiscard]] PlatformActions platform_actions(const DbusNotifier& notifier);

}  // namespace tavu::host::platform
