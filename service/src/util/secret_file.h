#pragma once

#include <cstddef>
#include <filesystem>

#include "util/encoding.h"

namespace tavu::service {

// A secret of `size` random bytes kept in `file`: read when the file exists, else made and
// written owner-only (0600) and synced. Throws, a start-up failure, when the file cannot be made
// or holds another number of bytes.
Bytes load_or_make_secret(const std::filesystem::path& file, std::size_t size);

}  // namespace tavu::service
