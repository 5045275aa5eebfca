/*
 * Decodes unpadded URL-safe base64 with libsodium, refusing any text it stops reading before the
 * end.
 */
#include "webauthn/base64url.h"

#include <sodium.h>

namespace tavu::service::webauthn {

std::optional<Bytes> base64url_decode(std::string_view text) {
  // Four characters carry three bytes, so 43 characters get 43 * 3 / 4 + 3 = 35 bytes of room for
  // 32.
  Bytes out(text.size() * 3 / 4 + 3);
  std::size_t size = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace tavu::service::webauthn
