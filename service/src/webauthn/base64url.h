#pragma once

#include <optional>
#include <string_view>

#include "util/encoding.h"

namespace tavu::service::webauthn {

// WebAuthn values travel as base64url without padding; nothing for any other text.
std::optional<Bytes> base64url_decode(std::string_view text);

}  // namespace tavu::service::webauthn
