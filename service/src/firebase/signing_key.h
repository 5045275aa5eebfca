#pragma once

#include <openssl/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "util/encoding.h"

namespace tavu::service {

// An OpenSSL key, freed with its last holder.
using KeyHandle = std::shared_ptr<EVP_PKEY>;

// RS256 (RSASSA-PKCS1-v1_5 with SHA-256), the algorithm of Firebase ID tokens.
[[nodiscard]] bool rs256_verify(const KeyHandle& key, std::string_view signed_part,
                                const Bytes& signature);
Bytes rs256_sign(const KeyHandle& private_key, std::string_view signed_part);
KeyHandle new_rsa_key();
// The public half in PEM, as the key files carry it.
std::string public_key_pem(const KeyHandle& key);

// Key id → key, from JSON of the form Google publishes for ID tokens:
// {"KEY ID": "-----BEGIN CERTIFICATE-----..."} (a PEM public key is accepted as well).
// Throws at start-up when the file is unreadable or a key does not parse.
std::map<std::string, KeyHandle> load_public_keys(const std::filesystem::path& file);
std::map<std::string, KeyHandle> parse_public_keys(std::string_view json);

}  // namespace tavu::service
