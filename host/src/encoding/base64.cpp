/*
 * Standard padded base64 through OpenSSL. Output length is 4 * ceil(n / 3). For example, 32 bytes
 * give 4 * 11 = 44 characters, and the resize keeps the count EVP_EncodeBlock reports.
 */
#include "encoding/base64.h"

#include <openssl/evp.h>

namespace tavu::host {

std::string base64_encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace tavu::host
