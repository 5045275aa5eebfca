#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavu::service {

struct Member {
  std::string user_id;
  std::string username;
  std::string display_name;
  std::optional<std::string> identity_pubkey;  // of the user's latest device
  std::string role;                            // "admin" or "member"
  std::int64_t read_seq = 0;
};

// One device key of a member, for the senders that encrypt to every device.
struct SealKey {
  std::string user_id;
  std::string device_id;
  std::string identity_pubkey;
  bool live = false;  // the device is signed in
  bool v2 = false;    // it takes the multi-device envelope
};

// A conversation as one member sees it. Times are milliseconds since 1970.
struct Conversation {
  std::string id;
  std::string kind;  // "direct", "secret" or "group"
  std::string title;
  bool encrypted = false;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> last_message_at;
  std::int64_t last_seq = 0;
  std::string my_role;
  std::int64_t unread = 0;
  std::vector<Member> members;
  std::vector<SealKey> seal_keys;
};

}  // namespace tavu::service
