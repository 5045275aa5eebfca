#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavu::service {

using Bytes = std::vector<std::uint8_t>;

// Keys and signatures travel as standard base64 with padding; tokens as base64url without.
std::string base64_encode(std::span<const std::uint8_t> data);
std::optional<Bytes> base64_decode(std::string_view text);
std::string base64url_encode(std::span<const std::uint8_t> data);
// Without padding, as WebAuthn values and JWT parts travel.
std::optional<Bytes> base64url_decode(std::string_view text);
std::string hex_encode(std::span<const std::uint8_t> data);
std::optional<Bytes> hex_decode(std::string_view text);

Bytes random_bytes(std::size_t count);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace tavu::service
