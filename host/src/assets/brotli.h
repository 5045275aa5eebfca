#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace tavu::host {

// Brotli (RFC 7932) compression of whole buffers; the embedded assets are stored this way.
[[nodiscard]] std::string brotli_compress(std::string_view bytes, int quality);
[[nodiscard]] Result<std::string> brotli_decompress(std::string_view compressed);

}  // namespace tavu::host
