/*
 * Builds a conversation store, settings and a message store over the database and clock of
 * ServiceFixture. The helpers open chats, post messages and read a conversation as a member sees
 * it. Each records a failure with EXPECT and then uses the result anyway.
 */
#pragma once

#include <string>
#include <vector>

#include "conversations/conversation_settings.h"
#include "conversations/conversation_store.h"
#include "messages/message_store.h"
#include "support/service_fixture.h"

namespace tavu::service::testing {

// Conversations, their per-member settings and their messages over a fresh data folder.
class ConversationFixture : public ServiceFixture {
 protected:
  ConversationFixture()
      : conversations(*database, clock), settings(*database, clock), messages(*database, clock) {}

  // Acts as the session's user on the session's device.
  static Caller caller(const SignIn& session) { return {session.user.id, session.device_id}; }

  std::string direct(const SignIn& from, const SignIn& to, bool secret = false) {
    auto opened = conversations.open_direct(from.user.id, to.user.id, secret);
    EXPECT_TRUE(opened.ok());
    return opened->conversation.id;
  }

  std::string group(const SignIn& admin, const std::vector<std::string>& invitees,
                    bool encrypted = false) {
    // Every group is named Team.
    auto made = conversations.create_group(admin.user.id, "Team", invitees, encrypted);
    EXPECT_TRUE(made.ok());
    return made->id;
  }

  // Posts a message under a fresh client id.
  Message send(const SignIn& from, const std::string& conversation, const std::string& body,
               const std::string& kind = "text") {
    // Client ids run c1, c2 and so on from the sent counter, so they don't repeat within one
    // fixture; the three trailing fields are empty.
    auto stored = messages.send(
        caller(from), {conversation, "c" + std::to_string(++sent), kind, body, "", "", ""});
    EXPECT_TRUE(stored.ok()) << (stored.ok() ? "" : stored.failure().message);
    return stored->message;
  }

  Conversation seen_by(const SignIn& who, const std::string& conversation) {
    auto found = conversations.get(who.user.id, conversation);
    EXPECT_TRUE(found.ok());
    return *found;
  }

  ConversationStore conversations;
  ConversationSettings settings;
  MessageStore messages;
  int sent = 0;
};

}  // namespace tavu::service::testing
