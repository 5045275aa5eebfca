#pragma once

#include <optional>
#include <string>
#include <vector>

#include "conversations/people_directory.h"
#include "social/relations.h"
#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

// Whom a friend request is for: the first of these that is given names the person.
struct RequestTarget {
  std::optional<std::string> user_id;
  std::optional<std::string> username;
  std::optional<std::string> email;
  std::optional<std::string> phone;  // as typed; matched in its normal form, never stored
};

// A request's outcome as the sender sees it: "outgoing" when it was sent, "friend" when they
// already are, "incoming" when the other asked first (the sender accepts that one instead).
struct RequestOutcome {
  Relation relation = Relation::none;
  Person user;
  bool changed = false;  // whether anyone's lists changed
};

struct FriendRequests {
  std::vector<Person> incoming;
  std::vector<Person> outgoing;
};

// Friendships, friend requests and blocks. A block ends the friendship and the requests both
// ways; lifting it restores neither. Someone blocked either way is not found at all.
class FriendStore {
 public:
  FriendStore(Database& database, const Clock& clock);

  Result<RequestOutcome> request(const std::string& from_id, const RequestTarget& target);
  // Only the addressee answers a request.
  Status accept(const std::string& user_id, const std::string& from_id);
  Status decline(const std::string& user_id, const std::string& from_id);
  // Ends a friendship, or a pending request either way.
  Status remove(const std::string& user_id, const std::string& other_id);
  Status block(const std::string& user_id, const std::string& other_id);
  Status unblock(const std::string& user_id, const std::string& other_id);

  [[nodiscard]] std::vector<Person> friends(const std::string& user_id);
  [[nodiscard]] FriendRequests requests(const std::string& user_id);
  [[nodiscard]] std::vector<Person> blocked(const std::string& user_id);

 private:
  Database& database_;
  const Clock& clock_;
};

}  // namespace tavu::service
