#pragma once

#include <string_view>

namespace tavu::service {

// Whether the route's handler hashes a password or a PIN (Argon2id: tens of milliseconds and
// 64 MiB each). The transport runs these on a small pool of their own, so a flood of them
// cannot hold up the threads that answer everything else.
[[nodiscard]] bool hashes_passwords(std::string_view method, std::string_view path);

}  // namespace tavu::service
