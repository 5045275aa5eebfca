#pragma once

#include <cstddef>
#include <cstdint>

namespace tavu::service {

// Raises this process's open-file soft limit to its hard limit (every connection holds a
// descriptor) and returns the soft limit then in force.
std::uint64_t raise_descriptor_limit();

// How many of `wanted` connections fit in `descriptors`, beside the ones the service keeps
// for itself (the database and its journal, the log key, the drops, files being served).
[[nodiscard]] std::size_t connections_within(std::uint64_t descriptors, std::size_t wanted);

}  // namespace tavu::service
