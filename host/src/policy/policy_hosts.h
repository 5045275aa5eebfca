#pragma once

#include <array>
#include <string>

namespace tavu::host {

// The outside origins the page may reach, by role ("scheme://host[:port]").
struct PolicyHosts {
  std::string service_origin;
  std::string call_origin;
  std::string recaptcha_origin;  // its page lives under "/recaptcha/"
  std::string identity_toolkit_origin;
  std::array<std::string, 2> stun_origins;
  std::string font_style_origin;
  std::string font_file_origin;
  std::string static_content_origin;
};

// The hosts this build was configured with (CMake cache variables TAVU_*_ORIGIN).
[[nodiscard]] PolicyHosts build_policy_hosts();

}  // namespace tavu::host
