#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "social/relations.h"
#include "store/database.h"
#include "util/result.h"

namespace tavu::service {

struct Person {
  std::string id;
  std::string username;
  std::string display_name;
  std::optional<std::string> identity_pubkey;
  Relation relation = Relation::none;  // to the user who asked
};

// Other users as a user may find and follow them: search by name, and whose presence a user
// may follow.
class PeopleDirectory {
 public:
  static constexpr std::size_t kMinQuery = 2;   // characters
  static constexpr std::size_t kMaxQuery = 64;  // characters
  static constexpr int kMaxResults = 20;

  explicit PeopleDirectory(Database& database);

  // Users whose username or display name holds the query, the caller and anyone blocked
  // either way left out; exact and leading matches first. A query shorter than two characters
  // finds nobody.
  Result<std::vector<Person>> search(const std::string& user_id, const std::string& query);
  // The user with this username (any letter case), unless blocked either way or hidden from
  // name lookups.
  [[nodiscard]] std::optional<Person> by_username(const std::string& user_id,
                                                  const std::string& username);
  // The users whose phone number is one of `phones` (any spelling the sign-in screen takes),
  // leaving out the caller, anyone blocked either way and anyone hidden from phone lookups.
  // The numbers are only matched, never kept.
  [[nodiscard]] std::vector<Person> by_phones(const std::string& user_id,
                                              const std::vector<std::string>& phones);
  // Only someone the other user has accepted (see `accepts`).
  [[nodiscard]] bool sees_presence(const std::string& viewer_id, const std::string& user_id);
  // Whether the user's last-seen choice lets the viewer see the user online or when last seen.
  [[nodiscard]] bool sees_last_seen(const std::string& viewer_id, const std::string& user_id);

 private:
  Database& database_;
};

}  // namespace tavu::service
