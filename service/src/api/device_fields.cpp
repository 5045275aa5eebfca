/*
 * Reads platform (up to 32 bytes), device_name (up to 256) and an optional identity_pubkey (up to
 * 128), and returns the first field's failure.
 */
#include "api/device_fields.h"

#include "api/replies.h"

namespace tavu::service {

Result<DeviceInfo> device_fields(const nlohmann::json& body) {
  auto platform = required_text(body, "platform", 32);
  if (!platform) return platform.failure();
  auto name = required_text(body, "device_name", 256);
  if (!name) return name.failure();
  auto identity = optional_text(body, "identity_pubkey", 128);
  if (!identity) return identity.failure();
  return DeviceInfo{*platform, *name, *identity};
}

}  // namespace tavu::service
