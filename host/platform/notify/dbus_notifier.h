#pragma once

#include <optional>
#include <string>

namespace tavu::host::platform {

// Native notifications over org.freedesktop.Notifications. Safe to call from worker threads.
class DbusNotifier final {
 public:
  // Shows a notification with exactly this title and body; returns the error text on failure.
  [[nodiscard]] std::optional<std::string> notify(const std::string& title,
                                                  const std::string& body) const;
};

}  // namespace tavu::host::platform
