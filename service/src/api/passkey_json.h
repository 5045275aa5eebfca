#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "passkeys/passkeys.h"

namespace tavu::service {

// {id, name, created_at}, as the passkey list and the password reset answer them.
nlohmann::json passkey_json(const PasskeyRecord& record);
nlohmann::json passkey_list_json(const std::vector<PasskeyRecord>& records);

}  // namespace tavu::service
