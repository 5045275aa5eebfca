#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "kt/leaf.h"
#include "kt/tree_head.h"

namespace tavu::service {

// The log's answers as the client reads them (and as the test vectors record them).
nlohmann::json head_json(const TreeHead& head);
nlohmann::json entry_json(const LogEntry& entry);
nlohmann::json hashes_json(const std::vector<Hash>& hashes);

}  // namespace tavu::service
