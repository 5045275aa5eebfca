// Thin wrappers over libsodium and OpenSSL for the known-answer checks: an implementation of
// the formats that shares no code with the page's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavu::kat {

using Bytes = std::vector<std::uint8_t>;

Bytes from_base64(std::string_view text);
std::string to_base64(const Bytes& bytes);
Bytes utf8(std::string_view text);
Bytes concat(std::initializer_list<Bytes> parts);
Bytes be32(std::uint32_t value);

Bytes x25519(const Bytes& private_key, const Bytes& public_key);
Bytes x25519_base(const Bytes& private_key);
Bytes ed25519_public(const Bytes& seed);
Bytes ed25519_sign(const Bytes& seed, const Bytes& message);
bool ed25519_verify(const Bytes& public_key, const Bytes& message, const Bytes& signature);

Bytes sha256(const Bytes& data);
Bytes hmac_sha256(const Bytes& key, const Bytes& data);
Bytes hkdf_sha256(const Bytes& ikm, const Bytes& salt, std::string_view info, std::size_t length);
Bytes pbkdf2_sha256(std::string_view password, const Bytes& salt, int iterations,
                    std::size_t length);
Bytes chacha20poly1305_encrypt(const Bytes& key, const Bytes& nonce, const Bytes& plaintext,
                               const Bytes* associated_data);
std::string big_endian_decimal(const Bytes& bytes);

}  // namespace tavu::kat
