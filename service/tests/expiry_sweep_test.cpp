// Expired disappearing messages leave the database, not only the answers.
#include "messages/expiry_sweep.h"

#include <gtest/gtest.h>

#include <set>

#include "support/conversation_fixture.h"

namespace tavu::service {
namespace {

class ExpirySweepTest : public testing::ConversationFixture {
 protected:
  // The sweep shares the fixture's database and its advanceable clock, so clock.advance() is what
  // makes messages expire.
  ExpirySweepTest() : alice(sign_up("alice")), bob(sign_up("bob")), sweep(*database, clock) {}

  void set_timer(const std::string& conversation, std::int64_t seconds) {
    // ASSERT_TRUE in a void helper only returns from the helper; the test itself continues.
    ASSERT_TRUE(settings.set_disappear(alice.user.id, conversation, seconds).ok());
  }

  // What the database holds, read past every service filter.
  std::set<std::string> stored_ids(const std::string& conversation) {
    // Reads the messages table directly, so rows hidden from answers but still stored are counted.
    Transaction tx(*database);
    auto rows = tx.prepare("SELECT id FROM messages WHERE conversation_id = ?1");
    rows.bind(1, conversation);
    std::set<std::string> ids;
    while (rows.step()) ids.insert(rows.text(0));
    return ids;
  }

  std::set<std::string> served_ids(const SignIn& who, const std::string& conversation) {
    // Asks for the largest page with no cursor, which gives everything the service would show.
    auto page = messages.page(who.user.id, conversation, std::nullopt, MessageStore::kMaxPage);
    EXPECT_TRUE(page.ok());
    std::set<std::string> ids;
    for (const auto& message : page->messages) ids.insert(message.id);
    return ids;
  }

  SignIn alice, bob;
  ExpirySweep sweep;
};

TEST_F(ExpirySweepTest, OnlyExpiredMessagesAndWhatPointsAtThemLeaveTheDatabase) {
  const auto chat = direct(alice, bob);
  constexpr int kNone = -1;
  struct Case {
    const char* name;
    std::int64_t timer;  // the conversation's timer when the message is sent
    const char* kind;
    int target;  // the case whose message the body names as {"t": id}; kNone: plain text
    bool kept;
  };
  // Each target index points at an earlier case, so sent_messages already holds the message named
  // in the body.
  const std::vector<Case> cases{
      {"no timer", 0, "text", kNone, true},
      {"30 s timer, run out", 30, "text", kNone, false},
      {"1 hour timer, still running", 3600, "text", kNone, true},
      {"30 s timer, deleted for everyone", 30, "text", kNone, false},
      {"reaction to an expired message", 0, "reaction", 1, false},
      {"edit of an expired message", 0, "edit", 1, false},
      {"pin of an expired message", 0, "pin", 1, false},
      {"reaction to a lasting message", 0, "reaction", 0, true},
      {"reaction to a message still running", 0, "reaction", 2, true},
      {"text that names an expired message", 0, "text", 1, true},
      {"reaction whose body is no JSON", 0, "reaction", kNone, true},
  };
  std::vector<Message> sent_messages;
  for (const auto& c : cases) {
    set_timer(chat, c.timer);
    const std::string body = c.target == kNone ? "not json {"
                                               : R"({"t":")" + sent_messages[c.target].id +
                                                     R"(","e":"👍","b":"secret","on":true})";
    sent_messages.push_back(send(bob, chat, body, c.kind));
  }
  // Case 3 is deleted for everyone, yet the check below still finds all eleven rows, so its row
  // stays until the sweep removes it.
  ASSERT_TRUE(messages.remove({bob.user.id, bob.device_id}, chat, sent_messages[3].id).ok());

  std::set<std::string> kept;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].kept) kept.insert(sent_messages[i].id);
  }
  EXPECT_EQ(sweep.run(), 0);  // nothing has run out yet
  EXPECT_EQ(stored_ids(chat).size(), cases.size());

  clock.advance(31);
  // Advancing 31 s expires only the two 30 s messages; run() answers 2 while five rows leave, so
  // rows removed only because they name an expired message are not counted.
  EXPECT_EQ(sweep.run(), 2);
  const auto stored = stored_ids(chat);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(stored.contains(sent_messages[i].id), cases[i].kept) << cases[i].name;
  }
  EXPECT_EQ(served_ids(alice, chat), kept);
  // A second run finds nothing, and the stored rows now equal the served ones.
  EXPECT_EQ(sweep.run(), 0);
  EXPECT_EQ(stored_ids(chat), kept);
}

TEST_F(ExpirySweepTest, SweptMessagesStillCountAsTheWriterTakingPartInAChat) {
  // Alice opened the chat; Bob never accepted it, he only wrote in it.
  const auto chat = direct(alice, bob);
  set_timer(chat, 30);
  send(bob, chat, "hi");
  // Bob never accepted, but writing in the chat already ended its request state for him.
  ASSERT_FALSE(conversations.get(bob.user.id, chat)->is_request);
  clock.advance(31);
  EXPECT_EQ(sweep.run(), 1);
  EXPECT_TRUE(stored_ids(chat).empty());
  // Deleting his only message does not put the chat back into request state.
  EXPECT_FALSE(conversations.get(bob.user.id, chat)->is_request);
}

TEST_F(ExpirySweepTest, BoundedRunsDeleteEverythingOverSeveralRuns) {
  const auto chat = direct(alice, bob);
  set_timer(chat, 30);
  for (int i = 0; i < 7; ++i) send(alice, chat, "goes");
  set_timer(chat, 0);
  const auto lasting = send(alice, chat, "stays");
  clock.advance(31);

  // With a batch of 2 and at most 2 batches, a run deletes at most 4, so the 7 expired messages
  // take runs of 4, then 3, then 0.
  ExpirySweep small(*database, clock, /*batch=*/2, /*max_batches=*/2);
  EXPECT_EQ(small.run(), 4);
  EXPECT_EQ(stored_ids(chat).size(), 4u);
  EXPECT_EQ(small.run(), 3);
  EXPECT_EQ(small.run(), 0);
  EXPECT_EQ(stored_ids(chat), std::set<std::string>{lasting.id});
  // Numbering goes on after the gap.
  EXPECT_EQ(send(alice, chat, "next").seq, 9);
}

}  // namespace
}  // namespace tavu::service
