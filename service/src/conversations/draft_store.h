#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

struct Draft {
  std::string conversation_id;
  std::string body;
};

// The composer texts each user keeps per conversation. End-to-end encrypted conversations
// have none here: their text never reaches the service.
class DraftStore {
 public:
  static constexpr std::size_t kMaxCharacters = 4096;

  DraftStore(Database& database, const Clock& clock);

  // Cut to 4 096 characters; an empty body deletes the draft.
  Status put(const std::string& user_id, const std::string& conversation_id,
             const std::string& body);
  // The user's drafts in conversations the user still belongs to.
  std::vector<Draft> list(const std::string& user_id);

 private:
  Database& database_;
  const Clock& clock_;
};

}  // namespace tavu::service
