/*
 * Computes SHA-256 with libsodium, and the hex form of a string's digest: 64 lowercase characters
 * for 32 bytes.
 */
#include "util/sha256.h"

#include <sodium.h>

#include "util/encoding.h"

namespace tavu::service {

Hash sha256(std::span<const std::uint8_t> data) {
  Hash out;
  crypto_hash_sha256(out.data(), data.data(), data.size());
  return out;
}

std::string sha256_hex(std::string_view secret) { return hex_encode(sha256(as_bytes(secret))); }

}  // namespace tavu::service
