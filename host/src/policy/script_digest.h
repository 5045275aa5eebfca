#pragma once

#include <string>
#include <string_view>

namespace tavu::host {

// A script's policy source: "'sha256-" + base64(SHA-256(bytes)) + "'".
[[nodiscard]] std::string script_digest_source(std::string_view script);

}  // namespace tavu::host
