/*
 * Gives phone handlers their signature over Services and PhoneServices, adapts such a handler into
 * a router Handler that ignores path parameters, and builds the phone config JSON.
 */
#pragma once

#include <nlohmann/json.hpp>

#include "api/services.h"
#include "http/router.h"
#include "phone/phone_services.h"

namespace tavu::service {

using PhoneHandler = Response (*)(Services&, PhoneServices&, const Request&);

inline Handler bind_handler(Services& services, PhoneServices& phone, PhoneHandler handler) {
  // Both services are captured by reference and must outlive the router.
  return [&services, &phone, handler](const Request& request, const PathParams&) {
    return handler(services, phone, request);
  };
}

// The phone configuration as clients read it.
inline nlohmann::json phone_config_json(const PhoneConfig& config) {
  return {{"ok", true},
          {"site_key", config.site_key},
          {"provider", config.provider},
          {"voice_supported", config.voice_supported}};
}

}  // namespace tavu::service
