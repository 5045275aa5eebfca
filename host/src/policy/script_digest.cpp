/*
 * Hashes the script bytes exactly as given with SHA-256 (32 bytes) and base64-encodes the result
 * (44 characters). The quoted source is therefore always 8 + 44 + 1 = 53 characters long.
 */
#include "policy/script_digest.h"

#include <openssl/sha.h>

#include "encoding/base64.h"

namespace tavu::host {

std::string script_digest_source(std::string_view script) {
  std::string digest(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
  return "'sha256-" + base64_encode(digest) + "'";
}

}  // namespace tavu::host
