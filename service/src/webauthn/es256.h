#pragma once

#include <cstdint>
#include <span>

namespace tavu::service::webauthn {

// True when `point` is an uncompressed P-256 point (0x04 || x || y) on the curve.
[[nodiscard]] bool es256_valid_key(std::span<const std::uint8_t> point);
// ECDSA P-256 with SHA-256 over `message`; `signature` is DER, as authenticators send it.
[[nodiscard]] bool es256_verify(std::span<const std::uint8_t> point,
                                std::span<const std::uint8_t> message,
                                std::span<const std::uint8_t> signature);

}  // namespace tavu::service::webauthn
