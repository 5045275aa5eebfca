#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavu::service {

// Kinds that change other messages or carry keys; never shown, counted or previewed.
inline constexpr std::array<std::string_view, 5> kMetaKinds{"reaction", "edit", "pin", "skdm",
                                                            "callkey"};
[[nodiscard]] bool is_meta_kind(std::string_view kind);
// The meta kinds as an SQL list, "('reaction', ...)".
[[nodiscard]] const std::string& meta_kinds_sql();

// What a device submits; the service adds id, seq, sender and time.
struct NewMessage {
  std::string conversation_id;
  std::string client_id;
  std::string kind = "text";
  std::string body;
  std::string ciphertext;
  std::string reply_to;
  std::string ratchet_header;
};

// A stored message. Times are milliseconds since 1970.
struct Message {
  std::string id;
  std::string conversation_id;
  std::int64_t seq = 0;
  std::string sender_id;
  std::string sender_device_id;
  std::string client_id;
  std::string kind;
  std::string body;
  std::string ciphertext;
  std::string reply_to;
  std::string ratchet_header;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> deleted_at;
  std::optional<std::int64_t> expires_at;  // set while the conversation has a timer
};

}  // namespace tavu::service
