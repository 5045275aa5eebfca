/*
 * Fills count bytes from OpenSSL's RAND_bytes. On failure, the first queued OpenSSL error text is
 * returned with a fixed prefix.
 */
#include "keychain/os_random.h"

#include <openssl/err.h>
#include <openssl/rand.h>

namespace tavu::host {

Result<std::string> os_random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    char reason[256];
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    return Error{std::string("Rastgele sayı üreteci kullanılamadı: ") + reason};
  }
  return bytes;
}

}  // namespace tavu::host
