/*
 * Decides before Qt starts whether a display can be used. The offscreen and minimal platforms need
 * none, a Wayland platform needs WAYLAND_DISPLAY to be set, and otherwise DISPLAY must name an X
 * server that accepts an XCB connection.
 */
#include "app/display_check.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace tavu::host::platform {
namespace {

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable reads as empty, the same as one set to an empty string.
  return value ? std::string_view(value) : std::string_view();
}

bool x_server_reachable(std::string_view display) {
  const std::string name(display);
  // xcb_connect returns a connection object even on failure, so the error is checked on it and it
  // is still disconnected.
  xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
  const bool ok = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return ok;
}

}  // namespace

std::optional<std::string> display_unavailable_reason() {
  const std::string_view platform = env("QT_QPA_PLATFORM");
  if (platform == "offscreen" || platform == "minimal") return std::nullopt;
  if (platform.starts_with("wayland")) {
    // For Wayland only the variable is checked. No connection is attempted.
    if (env("WAYLAND_DISPLAY").empty()) return "görüntü sunucusu yok (WAYLAND_DISPLAY boş)";
    return std::nullopt;
  }
  const std::string_view display = env("DISPLAY");
  if (!display.empty()) {
    if (x_server_reachable(display)) return std::nullopt;
    return "görüntü sunucusuna bağlanılamadı (DISPLAY=" + std::string(display) + ")";
  }
  return "görüntü sunucusu yok (DISPLAY boş)";
}

}  // namespace tavu::host::platform
