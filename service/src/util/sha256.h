#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavu::service {

using Hash = std::array<std::uint8_t, 32>;

Hash sha256(std::span<const std::uint8_t> data);
// Hex form of the SHA-256 of a secret: how tokens and codes are kept at rest.
std::string sha256_hex(std::string_view secret);

}  // namespace tavu::service
