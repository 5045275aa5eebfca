#pragma once

#include <string_view>

namespace tavu::host {

// The content type of an asset: text kinds by extension, PNG, JPEG and WAV by their
// signature, a few other known extensions, "application/octet-stream" otherwise.
[[nodiscard]] std::string_view content_type(std::string_view path, std::string_view bytes);

}  // namespace tavu::host
