/*
 * Builds the bytes hashed for a log leaf: a fixed label followed by the four text fields, each
 * with a length prefix so field boundaries are unambiguous.
 */
#include "kt/leaf.h"

#include <stdexcept>
#include <string_view>

namespace tavu::service {
namespace {

void append_field(Bytes& out, std::string_view field) {
  if (field.size() > 0xFFFF) throw std::invalid_argument("log entry field too long");
  // High byte first: a 300-byte field is prefixed with 0x01 0x2C.
  out.push_back(static_cast<std::uint8_t>(field.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(field.size() & 0xFF));
  out.insert(out.end(), field.begin(), field.end());
}

}  // namespace

Bytes leaf_input(const LogEntry& entry) {
  constexpr std::string_view kLabel = "tavu-kt-leaf-v1";
  Bytes out(kLabel.begin(), kLabel.end());
  // The entry's index is not part of the input.
  for (const auto* field : {&entry.user_id, &entry.device_id, &entry.identity, &entry.signing}) {
    append_field(out, *field);
  }
  return out;
}

}  // namespace tavu::service
