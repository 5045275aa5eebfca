#pragma once

#include <array>
#include <cstdint>

#include "util/encoding.h"
#include "util/sha256.h"

namespace tavu::service {

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

struct TreeHead {
  std::uint64_t size = 0;
  Hash root{};
  std::int64_t time = 0;
  Signature sig{};
};

// "tavu-kt-sth-v1" || size (u64 BE) || root || time (u64 BE): the bytes a head signs.
Bytes head_message(std::uint64_t size, const Hash& root, std::int64_t time);
[[nodiscard]] bool verify_head(const PublicKey& log_key, const TreeHead& head);

}  // namespace tavu::service
