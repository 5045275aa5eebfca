#pragma once

#include <nlohmann/json.hpp>

#include "auth/accounts.h"
#include "util/result.h"

namespace tavu::service {

// `platform`, `device_name` and `identity_pubkey`?: what every sign-in route reads.
Result<DeviceInfo> device_fields(const nlohmann::json& body);

}  // namespace tavu::service
