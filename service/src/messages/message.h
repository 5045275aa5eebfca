#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavu::service {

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
};

}  // namespace tavu::service
