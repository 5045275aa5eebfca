#pragma once

#include <nlohmann/json.hpp>

namespace tavu::service {

// Trees, signed heads and proofs made by the log's own code, for other implementations of the
// verifier to check against. Deterministic: the same code always yields the same document.
nlohmann::json kt_vector_set();

}  // namespace tavu::service
