#pragma once

#include <string>

namespace tavu::service {

// 32 random bytes, base64url: access, refresh and step-up tokens.
std::string new_token();
// Opaque server-made ids for users and devices.
std::string new_id();
// Six decimal digits for e-mail codes.
std::string new_numeric_code();
// 32 lowercase hex characters for password recovery.
std::string new_recovery_code();

}  // namespace tavu::service
