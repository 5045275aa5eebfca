#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/database.h"

namespace tavu::service {

// Who may see or do what a user keeps to an audience. "contacts" are the user's friends.
enum class Audience { everybody, contacts, nobody };
[[nodiscard]] std::string_view audience_name(Audience audience);
[[nodiscard]] std::optional<Audience> audience_named(std::string_view name);

// The choices kept to an audience.
enum class Guarded { last_seen, profile_photo, group_invites, calls };

// A user's privacy choices; a user who never chose has these defaults.
struct PrivacySettings {
  Audience last_seen = Audience::everybody;
  Audience profile_photo = Audience::everybody;
  Audience group_invites = Audience::everybody;
  Audience calls = Audience::everybody;
  std::int64_t default_disappear_sec = 0;
  std::optional<bool> default_secret_chats;  // unset: each device keeps its own preference
  bool read_receipts = true;
  bool typing = true;
  bool find_by_phone = true;
  bool find_by_username = true;
};

// The fields a change names; the others keep their value.
struct PrivacyChange {
  std::optional<Audience> last_seen;
  std::optional<Audience> profile_photo;
  std::optional<Audience> group_invites;
  std::optional<Audience> calls;
  std::optional<std::int64_t> default_disappear_sec;
  std::optional<bool> default_secret_chats;
  std::optional<bool> read_receipts;
  std::optional<bool> typing;
  std::optional<bool> find_by_phone;
  std::optional<bool> find_by_username;
};

// The timers a new chat may start with.
[[nodiscard]] bool valid_default_disappear(std::int64_t seconds);

class PrivacyStore {
 public:
  explicit PrivacyStore(Database& database) : database_(database) {}

  [[nodiscard]] PrivacySettings read(const std::string& user_id);
  // Answers the settings after the change.
  PrivacySettings change(const std::string& user_id, const PrivacyChange& change);

 private:
  Database& database_;
};

// Whether `viewer` may see or do what `owner` keeps to the audience of `what`. The owner always
// may; nobody across a block, either way.
[[nodiscard]] bool admits(Transaction& tx, const std::string& owner, const std::string& viewer,
                          Guarded what);

// How someone may be found besides search by a known id.
enum class FoundBy { username, phone };
// An SQL condition: the user in column `other_column` may be found that way by the user in
// parameter `user_param`: they allow it, or the two are already friends or asked either way.
[[nodiscard]] std::string findable_sql(std::string_view user_param, std::string_view other_column,
                                       FoundBy way);

}  // namespace tavu::service
