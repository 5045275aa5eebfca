#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "result.h"

namespace tavu::host {

// A source of `count` cryptographically random bytes; tests pass their own.
using RandomSource = std::function<Result<std::string>(std::size_t count)>;

// The operating system's generator (through OpenSSL).
[[nodiscard]] Result<std::string> os_random_bytes(std::size_t count);

}  // namespace tavu::host
