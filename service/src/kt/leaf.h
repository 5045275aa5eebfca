#pragma once

#include <cstdint>
#include <string>

#include "util/encoding.h"

namespace tavu::service {

// One log entry: a device's identity and signing keys (base64 texts) at a log position.
struct LogEntry {
  std::string user_id;
  std::string device_id;
  std::string identity;
  std::string signing;
  std::uint64_t index = 0;
};

// "tavu-kt-leaf-v1", then each field as a 16-bit big-endian length and its UTF-8 bytes.
Bytes leaf_input(const LogEntry& entry);

}  // namespace tavu::service
