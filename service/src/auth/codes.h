#pragma once

#include <cstdint>
#include <string>

#include "store/database.h"

namespace tavu::service {

enum class CodeCheck { kAccepted, kWrong, kMissing };

// One-time codes kept as hashes, one per (purpose, address); a new one replaces the old.
void store_code(Transaction& tx, const std::string& purpose, const std::string& address,
                const std::string& code, std::int64_t expires);

// A right code is used up. A wrong one counts an attempt; after five the code is gone. The
// caller commits in both cases so wrong attempts are remembered.
CodeCheck consume_code(Transaction& tx, const std::string& purpose, const std::string& address,
                       const std::string& code, std::int64_t now);

}  // namespace tavu::service
