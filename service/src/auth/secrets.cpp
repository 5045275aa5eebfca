/*
 * Makes random tokens, ids and codes from libsodium's generator, encoded for use as text.
 */
#include "auth/secrets.h"

#include <sodium.h>

#include <cstdio>

#include "util/encoding.h"

namespace tavu::service {

std::string new_token() { return base64url_encode(random_bytes(32)); }

std::string new_id() { return base64url_encode(random_bytes(12)); }

std::string new_numeric_code() {
  char text[8];
  // randombytes_uniform gives 0 to 999999 without bias, and %06u pads the result, so 42 becomes
  // "000042".
  std::snprintf(text, sizeof text, "%06u", randombytes_uniform(1000000));
  return text;
}

std::string new_recovery_code() { return hex_encode(random_bytes(16)); }

}  // namespace tavu::service
