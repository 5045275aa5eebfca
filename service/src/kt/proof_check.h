#pragma once

#include <cstdint>
#include <vector>

#include "util/sha256.h"

namespace tavu::service {

// RFC 9162 2.1.3.2: does `proof` lead from the leaf at `index` to `root` of a `size`-leaf tree?
[[nodiscard]] bool verify_inclusion(const Hash& leaf, std::uint64_t index, std::uint64_t size,
                                    const std::vector<Hash>& proof, const Hash& root);

// RFC 9162 2.1.4.2: is the `new_size` tree an extension of the `old_size` tree?
[[nodiscard]] bool verify_consistency(std::uint64_t old_size, std::uint64_t new_size,
                                      const Hash& old_root, const Hash& new_root,
                                      const std::vector<Hash>& proof);

}  // namespace tavu::service
