#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/caller.h"
#include "messages/message.h"
#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

// Messages of conversations: storing with de-duplication, pages, read and delivery marks,
// deletion for everyone. Every operation checks that the caller is a member.
class MessageStore {
 public:
  static constexpr std::size_t kMaxClientId = 128;
  static constexpr std::size_t kMaxKind = 32;
  static constexpr int kDefaultPage = 50;
  static constexpr int kMaxPage = 200;
  static constexpr int kSharedPage = 50;
  // Encrypted envelopes reach about 120 KiB of text; JSON escaping and the other fields fit.
  static constexpr std::size_t kMaxRequestBytes = 256 * 1024;

  MessageStore(Database& database, const Clock& clock);

  struct Stored {
    Message message;
    bool duplicate = false;  // the sender had sent this client id before: nothing was stored
  };
  // Id, seq and time are assigned in the same transaction that stores the message. A body in
  // clear is refused where the conversation is end-to-end encrypted.
  Result<Stored> send(const Caller& caller, const NewMessage& message);

  struct Page {
    std::vector<Message> messages;  // newest first
    bool has_more = false;
  };
  // What the member is still served: after the member's clear mark, not expired. The newest
  // page (no `before_seq`) counts as reading: it clears the member's unread mark.
  Result<Page> page(const std::string& user_id, const std::string& conversation_id,
                    std::optional<std::int64_t> before_seq, int limit);
  // The media ("media"), files ("files") or link-holding texts ("links") of a conversation,
  // newest first, 50 a page; always empty for end-to-end encrypted conversations.
  Result<Page> shared(const std::string& user_id, const std::string& conversation_id,
                      const std::string& tab, std::optional<std::int64_t> before_seq);

  // The new read mark when it moved; marks only move forward and never past the last seq.
  // Reading clears the member's unread mark.
  Result<std::optional<std::int64_t>> mark_read(const std::string& user_id,
                                                const std::string& conversation_id,
                                                std::uint64_t seq);
  void mark_delivered(const std::string& conversation_id, const std::vector<std::string>& user_ids,
                      std::int64_t seq);

  struct Deletion {
    Message message;
    bool changed = false;  // false when it had been deleted already
  };
  // Allowed to the sender and, in a group, to its admins.
  Result<Deletion> remove(const Caller& caller, const std::string& conversation_id,
                          const std::string& message_id);

 private:
  Database& database_;
  const Clock& clock_;
};

}  // namespace tavu::service
