// Unread mentions of the member's username, counted where the service can read the bodies.
#include <gtest/gtest.h>

#include "conversations/conversation_settings.h"
#include "conversations/conversation_store.h"
#include "conversations/member_state.h"
#include "messages/message_store.h"
#include "support/conversation_fixture.h"

namespace tavu::service {
namespace {

// The table fixes what mentions must decide. The username, in any case, must follow an "@" that is
// not itself preceded by a letter or underscore, and it must not run on into a letter, digit or
// underscore; a dot or other punctuation after it ends the name. A dot or underscore inside a
// username is matched literally, so "@axli" does not match "a_li", and a failed candidate earlier
// in the body does not stop a later one from matching.
TEST(Mentions, TheWholeNameAfterAnAtInAnyCase) {
  struct Case {
    const char* body;
    const char* username;
    bool mentioned;
  };
  const Case cases[] = {
      {"@ali hi", "ali", true},
      {"hi @ALI", "ali", true},
      {"@ali.", "ali", true},
      {"(@Ali), hello", "ali", true},
      {"@alice and then @ali", "ali", true},  // a later "@" still counts
      {"@@ali", "ali", true},
      {"@alice", "ali", false},
      {"@ali_", "ali", false},
      {"@ali9", "ali", false},
      {"@aliX", "ali", false},
      {"mail@ali", "ali", false},
      {"MAIL@ali", "ali", false},
      {"x_@ali", "ali", false},
      {"@al", "ali", false},
      {"ali", "ali", false},
      {"@ ali", "ali", false},
      {"", "ali", false},
      {"@A_LI!", "a_li", true},
      {"@axli", "a_li", false},
      {"hey @ali.veli", "ali.veli", true},
      {"hey @ali.velix", "ali.veli", false},
  };
  for (const auto& c : cases) {
    // The streamed body and username name the failing row, which a loop over a table would not
    // otherwise show.
    EXPECT_EQ(mentions(c.body, c.username), c.mentioned) << c.body << " / " << c.username;
  }
}

class UnreadMentionsTest : public testing::ConversationFixture {
 protected:
  // ali is a prefix of alice, so a match that stopped at the end of the username would be caught
  // miscounting; bob is the sender in most tests.
  UnreadMentionsTest() : ali(sign_up("ali")), alice(sign_up("alice")), bob(sign_up("bob")) {}

  // The member's entry in the conversation list.
  Conversation listed_for(const SignIn& who, const std::string& conversation) {
    for (auto& entry : conversations.list(who.user.id)) {
      if (entry.id == conversation) return entry;
    }
    // A missing entry fails the test without aborting it and hands back a default Conversation, so
    // the caller's count checks still run.
    ADD_FAILURE() << "not listed: " << conversation;
    return {};
  }

  SignIn ali, alice, bob;
};

TEST_F(UnreadMentionsTest, OnlyUnreadTextsOfOthersThatNameTheMemberCount) {
  enum class Fate { kKept, kRead, kCleared, kDeleted, kExpired };
  struct Case {
    const char* name;
    const char* kind;
    const char* body;
    bool from_ali;
    Fate fate;
    bool counted;
  };
  // Only rows of kind "text" from someone else that stay unread and present count; a reaction, an
  // edit or an image with the same "@ali" body counts for nothing.
  const Case cases[] = {
      {"at the start", "text", "@ali hi", false, Fate::kKept, true},
      {"in capitals", "text", "hi @ALI", false, Fate::kKept, true},
      {"before a dot", "text", "see @ali.", false, Fate::kKept, true},
      {"a longer name", "text", "@alice", false, Fate::kKept, false},
      {"inside an address", "text", "mail@ali", false, Fate::kKept, false},
      {"before a name character", "text", "@ali_", false, Fate::kKept, false},
      {"a reaction", "reaction", "@ali", false, Fate::kKept, false},
      {"an edit", "edit", "@ali", false, Fate::kKept, false},
      {"a photo caption", "image", "@ali", false, Fate::kKept, false},
      {"the member's own", "text", "@ali", true, Fate::kKept, false},
      {"read", "text", "@ali", false, Fate::kRead, false},
      {"cleared", "text", "@ali", false, Fate::kCleared, false},
      {"deleted for everyone", "text", "@ali", false, Fate::kDeleted, false},
      {"expired", "text", "@ali", false, Fate::kExpired, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh group per row keeps one row's read mark, clear or deletion from reaching the next.
    const auto chat = group(bob, {ali.user.id, alice.user.id});
    // The timer is set before sending so the mention carries it, and it is switched off in the
    // kExpired branch before the follow-up, so only the mention can expire.
    if (c.fate == Fate::kExpired) ASSERT_TRUE(settings.set_disappear(bob.user.id, chat, 30).ok());
    const auto message = send(c.from_ali ? ali : bob, chat, c.body, c.kind);
    switch (c.fate) {
      case Fate::kKept:
        break;
      case Fate::kRead:
        ASSERT_TRUE(messages.mark_read(ali.user.id, chat, message.seq).ok());
        break;
      case Fate::kCleared:
        ASSERT_TRUE(settings.clear(ali.user.id, chat).ok());
        break;
      case Fate::kDeleted:
        ASSERT_TRUE(messages.remove(caller(bob), chat, message.id).ok());
        break;
      case Fate::kExpired:
        ASSERT_TRUE(settings.set_disappear(bob.user.id, chat, 0).ok());
        // 31 is one past the 30 set above, so the mention's lifetime has run out when ali's counts
        // are read.
        clock.advance(31);
        break;
    }
    // A later unread message keeps the conversation unread, so only the mention check decides.
    send(bob, chat, "and one more");
    const auto seen = seen_by(ali, chat);
    EXPECT_GE(seen.unread, 1);
    EXPECT_EQ(seen.unread_mentions, c.counted ? 1 : 0);
  }
}

TEST_F(UnreadMentionsTest, EachMemberCountsTheirOwnNameInListAndSingleAnswers) {
  const auto chat = group(bob, {ali.user.id, alice.user.id});
  send(bob, chat, "@ali look");
  send(bob, chat, "@alice look");
  send(bob, chat, "@ALI and @Alice, both of you");
  send(bob, chat, "nobody");
  send(ali, chat, "@alice from ali");

  struct Case {
    const SignIn* member;
    std::int64_t unread;
    std::int64_t mentions;
  };
  // Trace: ali's unread messages are bob's four, with mentions in the first and third. alice's are
  // all five, with mentions in the second, the third and ali's fifth. bob has only ali's message
  // unread, and it does not name him.
  const Case cases[] = {{&ali, 4, 2}, {&alice, 5, 3}, {&bob, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member->user.username);
    // The single-conversation answer and the conversation list must agree for every member.
    for (const auto& seen : {seen_by(*c.member, chat), listed_for(*c.member, chat)}) {
      EXPECT_EQ(seen.unread, c.unread);
      EXPECT_EQ(seen.unread_mentions, c.mentions);
    }
  }

  // Reading up to the second message leaves only the third mention of ali unread.
  ASSERT_TRUE(messages.mark_read(ali.user.id, chat, 2).ok());
  EXPECT_EQ(seen_by(ali, chat).unread_mentions, 1);
  // Sequence 5 is the last message, so nothing of ali's remains unread.
  ASSERT_TRUE(messages.mark_read(ali.user.id, chat, 5).ok());
  EXPECT_EQ(seen_by(ali, chat).unread_mentions, 0);
}

TEST_F(UnreadMentionsTest, ADirectChatCountsNamesWithUnderscores) {
  const auto underscored = sign_up("a_li");
  const auto chat = direct(bob, underscored);
  send(bob, chat, "hi @A_LI");
  send(bob, chat, "@axli is someone else");
  // "@a_li_x" runs on into an underscore, so only the first of the three messages counts.
  send(bob, chat, "@a_li_x too");
  const auto seen = seen_by(underscored, chat);
  EXPECT_EQ(seen.unread, 3);
  EXPECT_EQ(seen.unread_mentions, 1);
}

TEST_F(UnreadMentionsTest, EndToEndEncryptedConversationsStayAtZero) {
  struct Case {
    const char* name;
    std::string chat;
    bool sealed;  // only ciphertext goes there; this one happens to read like a mention
    std::int64_t mentions;
  };
  const Case cases[] = {
      {"readable group", group(bob, {ali.user.id}, false), false, 1},
      {"encrypted group", group(bob, {ali.user.id}, true), true, 0},
      {"secret chat", direct(bob, ali, true), true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sealed rows go through messages.send directly with the mention text as given; the readable
    // row uses the send helper.
    if (c.sealed) {
      ASSERT_TRUE(messages.send(caller(bob), {c.chat, c.name, "text", "", "@ali hi", "", ""}).ok());
    } else {
      send(bob, c.chat, "@ali hi");
    }
    const auto seen = seen_by(ali, c.chat);
    EXPECT_EQ(seen.unread, 1);
    // Each row leaves one message unread, but only the readable group may count it as a mention.
    EXPECT_EQ(seen.unread_mentions, c.mentions);
  }
}

}  // namespace
}  // namespace tavu::service
