/*
 * Builds a version-4 UUID from 16 random bytes by forcing the version nibble to 4 and the top
 * variant bits to 10, then joining the hex in 8-4-4-4-12 groups; e.g. a byte 6 of 0xAB becomes
 * 0x4B.
 */
#include "util/uuid.h"

#include "util/encoding.h"

namespace tavu::service {

std::string new_uuid() {
  auto bytes = random_bytes(16);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  const auto hex = hex_encode(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

}  // namespace tavu::service
