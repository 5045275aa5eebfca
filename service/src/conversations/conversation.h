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
  // What people comparing safety numbers see of the device.
  std::string platform;
  std::int64_t created_at = 0;  // seconds, when the device was added
};

// What one member keeps about a conversation, apart from the other members.
struct MemberSettings {
  bool muted = false;
  bool archived = false;
  std::optional<std::int64_t> pinned_at;  // milliseconds; set while pinned
  bool marked_unread = false;             // until the member reads
  std::string theme = "default";
  std::int64_t cleared_seq = 0;  // messages up to here are gone for this member
  bool accepted = false;         // the member accepted the message request
};

// A conversation as one member sees it. Times are milliseconds since 1970.
struct Conversation {
  std::string id;
  std::string kind;  // "direct", "secret" or "group"
  std::string title;
  std::string description;
  bool encrypted = false;
  bool saved = false;  // the member's own saved-messages conversation
  std::int64_t disappear_sec = 0;
  MemberSettings settings;
  bool is_request = false;
  // Left out for end-to-end encrypted conversations: the service cannot read them.
  std::optional<std::string> last_message_preview;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> last_message_at;
  std::int64_t last_seq = 0;
  std::string my_role;
  std::int64_t unread = 0;
  std::int64_t unread_mentions = 0;  // stays 0 where the service cannot read the bodies
  std::vector<Member> members;
  std::vector<SealKey> seal_keys;

  [[nodiscard]] bool end_to_end() const { return kind == "secret" || encrypted; }
};

}  // namespace tavu::service
