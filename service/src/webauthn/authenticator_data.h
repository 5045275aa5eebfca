#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "util/encoding.h"
#include "util/result.h"
#include "util/sha256.h"

namespace tavu::service::webauthn {

// The credential a registration creates.
struct AttestedCredential {
  Bytes id;
  Bytes public_key;  // uncompressed P-256 point
};

struct AuthenticatorData {
  static constexpr std::uint8_t kUserPresent = 0x01;
  static constexpr std::uint8_t kUserVerified = 0x04;
  static constexpr std::uint8_t kAttested = 0x40;
  static constexpr std::uint8_t kExtensions = 0x80;

  Hash rp_id_hash{};
  std::uint8_t flags = 0;
  std::uint32_t sign_count = 0;
  std::optional<AttestedCredential> credential;
};

// Reads rpIdHash, flags, signCount, the attested credential (its COSE key must be ES256 on
// P-256) and skips extensions; anything left over is malformed.
Result<AuthenticatorData> parse_authenticator_data(std::span<const std::uint8_t> data);

}  // namespace tavu::service::webauthn
