#pragma once

#include <cstdint>
#include <string>

#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

// Short-lived codes that let whoever scans or opens them send the owner a friend request. Only
// their hashes are kept; rotating voids every earlier code of the owner.
class ContactCodes {
 public:
  static constexpr std::int64_t kLifetimeSeconds = 90;

  ContactCodes(Database& database, const Clock& clock);

  struct Code {
    std::string token;
    std::int64_t expires_in = 0;  // seconds
  };
  // A new code beside the owner's live ones.
  Code issue(const std::string& user_id);
  // A new code; every earlier one stops working.
  Code rotate(const std::string& user_id);
  // The owner of a live code. One's own code is 400 `own_code`; an unknown, expired or rotated
  // one is 410 `code_expired`.
  Result<std::string> owner(const std::string& token, const std::string& caller_id);

 private:
  Code insert(Transaction& tx, const std::string& user_id);

  Database& database_;
  const Clock& clock_;
};

// The add link a contact code is shown as: "tavu://add?u=NAME&id=ID&t=TOKEN".
[[nodiscard]] std::string add_link(const std::string& username, const std::string& user_id,
                                   const std::string& token);

}  // namespace tavu::service
