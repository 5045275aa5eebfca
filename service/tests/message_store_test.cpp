/*
 * Exercises the conversation and message stores together through ConversationFixture, with three
 * signed-up accounts. It covers direct and group creation, per-conversation seq numbering under
 * concurrent senders and idempotent client ids. It also covers refusals that store nothing,
 * backward paging, read marks with unread counts, deletion rights and whose presence reaches whom.
 * The stores are called directly by user id or Caller, with no HTTP in between.
 */
#include "messages/message_store.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "conversations/conversation_store.h"
#include "support/conversation_fixture.h"

namespace tavu::service {
namespace {

class MessageStoreTest : public testing::ConversationFixture {
 protected:
  // Members are initialized in declaration order, alice, bob, carol, which matches this list.
  MessageStoreTest() : alice(sign_up("alice")), bob(sign_up("bob")), carol(sign_up("carol")) {}

  // Posts "hi" under the given client id, answering the whole outcome.
  MessageStore::Stored send_with_id(const SignIn& from, const std::string& conversation,
                                    const std::string& client_id,
                                    const std::string& kind = "text") {
    // Sends body "hi" with the remaining message fields empty. A failed send is reported with its
    // message before the result is dereferenced.
    auto stored = messages.send(caller(from), {conversation, client_id, kind, "hi", "", "", ""});
    EXPECT_TRUE(stored.ok()) << (stored.ok() ? "" : stored.failure().message);
    return *stored;
  }

  SignIn alice, bob, carol;
};

TEST_F(MessageStoreTest, OpeningADirectChatTwiceFromEitherSideGivesOneConversationPerType) {
  // Bob opening with alice finds the chat alice opened, whatever the argument order. The secret
  // flag gives a separate conversation between the same pair.
  auto first = conversations.open_direct(alice.user.id, bob.user.id, false);
  auto again = conversations.open_direct(bob.user.id, alice.user.id, false);
  auto secret = conversations.open_direct(bob.user.id, alice.user.id, true);
  ASSERT_TRUE(first.ok() && again.ok() && secret.ok());
  EXPECT_TRUE(first->created);
  EXPECT_FALSE(again->created);
  EXPECT_EQ(first->conversation.id, again->conversation.id);
  EXPECT_TRUE(secret->created);
  EXPECT_NE(secret->conversation.id, first->conversation.id);
  EXPECT_EQ(secret->conversation.kind, "secret");
  ASSERT_EQ(first->conversation.members.size(), 2u);

  // Opening a chat with oneself and opening one with an unknown id are refused with different
  // failures.
  EXPECT_EQ(conversations.open_direct(alice.user.id, alice.user.id, false).failure().code,
            "invalid_user");
  EXPECT_EQ(conversations.open_direct(alice.user.id, "nobody", false).failure().status, 404);
}

TEST_F(MessageStoreTest, GroupsCheckTitleAndInviteesAndMakeTheCreatorAdmin) {
  struct Case {
    std::string title;
    std::vector<std::string> invitees;
    std::string code;  // empty: accepted
  };
  // The first title has surrounding spaces and is accepted; its duplicate invitees, and the
  // creator among them, collapse to one membership each. A 128-character title is accepted and a
  // 129-character one refused. One unknown invitee fails the whole group.
  const std::vector<Case> cases{
      {"  Team  ", {bob.user.id, carol.user.id, bob.user.id, alice.user.id}, ""},
      {"   ", {bob.user.id}, "invalid_title"},
      {std::string(129, 'x'), {bob.user.id}, "invalid_title"},
      {std::string(128, 'x'), {bob.user.id}, ""},
      {"Team", {bob.user.id, "nobody"}, "user_not_found"},
  };
  for (const auto& c : cases) {
    auto group = conversations.create_group(alice.user.id, c.title, c.invitees, true);
    if (!c.code.empty()) {
      ASSERT_FALSE(group.ok()) << c.title;
      EXPECT_EQ(group.failure().code, c.code);
      continue;
    }
    ASSERT_TRUE(group.ok()) << group.failure().message;
    EXPECT_EQ(group->kind, "group");
    EXPECT_TRUE(group->encrypted);
    EXPECT_EQ(group->my_role, "admin");
    std::set<std::pair<std::string, std::string>> roles;
    for (const auto& member : group->members) roles.insert({member.user_id, member.role});
    std::set<std::pair<std::string, std::string>> expected{{alice.user.id, "admin"},
                                                           {bob.user.id, "member"}};
    // Only the first case invites carol; the other accepted case has a single invitee.
    if (c.invitees.size() > 2) expected.insert({carol.user.id, "member"});
    EXPECT_EQ(roles, expected);
  }
  // The group with "nobody" left nothing behind.
  EXPECT_EQ(conversations.list(bob.user.id).size(), 2u);
}

TEST_F(MessageStoreTest, SeqGrowsByOnePerConversationEvenUnderConcurrentSenders) {
  const auto with_bob = direct(alice, bob);
  const auto with_carol = direct(alice, carol);
  EXPECT_EQ(send_with_id(alice, with_bob, "a1").message.seq, 1);
  EXPECT_EQ(send_with_id(alice, with_carol, "a2").message.seq, 1);  // a sequence per conversation

  constexpr int kPerThread = 20;
  std::vector<std::jthread> senders;
  // Alice and bob each send 20 messages into the same chat at once. Their client ids join user id
  // and counter, so none repeat.
  for (const auto* who : {&alice, &bob}) {
    senders.emplace_back([&, who] {
      for (int i = 0; i < kPerThread; ++i) {
        auto stored = messages.send(
            caller(*who), {with_bob, who->user.id + std::to_string(i), "text", "hi", "", "", ""});
        EXPECT_TRUE(stored.ok());
      }
    });
  }
  // Clearing the jthreads joins them, so every send has finished before the page is read.
  senders.clear();
  auto page = messages.page(alice.user.id, with_bob, std::nullopt, MessageStore::kMaxPage);
  ASSERT_TRUE(page.ok());
  // The earlier a1 plus 40 concurrent sends makes 41 messages.
  ASSERT_EQ(page->messages.size(), 2u * kPerThread + 1);
  for (std::size_t i = 0; i < page->messages.size(); ++i) {
    // The page is newest first with no gaps or repeats: entry i has seq 41 - i.
    EXPECT_EQ(page->messages[i].seq, static_cast<std::int64_t>(page->messages.size() - i));
  }
  EXPECT_EQ(conversations.get(alice.user.id, with_bob)->last_seq, 2 * kPerThread + 1);
}

TEST_F(MessageStoreTest, TheSameClientIdFromTheSameSenderIsStoredOnce) {
  const auto conversation = direct(alice, bob);
  const auto first = send_with_id(alice, conversation, "c-1");
  EXPECT_FALSE(first.duplicate);
  // A repeat with a different body gets the stored message back unchanged, flagged as a duplicate.
  const auto again =
      messages.send(caller(alice), {conversation, "c-1", "text", "changed", "", "", ""});
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->duplicate);
  EXPECT_EQ(again->message.id, first.message.id);
  EXPECT_EQ(again->message.seq, first.message.seq);
  EXPECT_EQ(again->message.body, "hi");
  EXPECT_EQ(again->message.created_at, first.message.created_at);

  // Reused for another conversation it is not a repeat: refused, nothing stored there.
  const auto elsewhere = direct(alice, carol);
  // Uses the same sender and client id, but in another conversation.
  const auto reused = messages.send(caller(alice), {elsewhere, "c-1", "text", "hi", "", "", ""});
  ASSERT_FALSE(reused.ok());
  EXPECT_EQ(reused.failure().code, "invalid_message");
  EXPECT_TRUE(messages.page(alice.user.id, elsewhere, std::nullopt, 50)->messages.empty());

  // Another sender may use the same client id: it is a different message.
  const auto bobs = send_with_id(bob, conversation, "c-1");
  EXPECT_FALSE(bobs.duplicate);
  // Bob's message takes the next seq, 2, after alice's one message.
  EXPECT_EQ(bobs.message.seq, 2);
}

TEST_F(MessageStoreTest, RefusesNonMembersAndMalformedMessagesWithoutStoringAnything) {
  const auto conversation = direct(alice, bob);
  struct Case {
    const char* name;
    Caller who;
    NewMessage message;
    int status;
    const char* code;
  };
  // A non-member gets the same 404 as an unknown conversation. An empty client id and a
  // 129-character one both fail. A kind with capitals and punctuation fails, and so does a message
  // with neither body nor ciphertext.
  const std::vector<Case> cases{
      {"non-member",
       caller(carol),
       {conversation, "x1", "text", "hi"},
       404,
       "conversation_not_found"},
      {"unknown conversation",
       caller(alice),
       {"nope", "x2", "text", "hi"},
       404,
       "conversation_not_found"},
      {"no client id", caller(alice), {conversation, "", "text", "hi"}, 400, "invalid_message"},
      {"long client id",
       caller(alice),
       {conversation, std::string(129, 'c'), "text", "hi"},
       400,
       "invalid_message"},
      {"bad kind", caller(alice), {conversation, "x3", "Text!", "hi"}, 400, "invalid_message"},
      {"empty", caller(alice), {conversation, "x4", "text", ""}, 400, "invalid_message"},
  };
  for (const auto& c : cases) {
    auto stored = messages.send(c.who, c.message);
    ASSERT_FALSE(stored.ok()) << c.name;
    EXPECT_EQ(stored.failure().status, c.status) << c.name;
    EXPECT_EQ(stored.failure().code, c.code) << c.name;
  }
  // None of the refused sends was stored.
  EXPECT_TRUE(messages.page(alice.user.id, conversation, std::nullopt, 50)->messages.empty());
  EXPECT_EQ(messages.page(carol.user.id, conversation, std::nullopt, 50).failure().status, 404);
  // A ciphertext alone is a message (encrypted conversations send no body).
  EXPECT_TRUE(messages.send(caller(alice), {conversation, "x5", "skdm", "", "TSv2.abc"}).ok());
}

TEST_F(MessageStoreTest, PagesGoBackwardsFromBeforeSeqNewestFirst) {
  const auto conversation = direct(alice, bob);
  // Seven messages, seq 1 to 7, with alternating senders.
  for (int i = 1; i <= 7; ++i)
    send_with_id(i % 2 ? alice : bob, conversation, "p" + std::to_string(i));
  struct Case {
    std::optional<std::int64_t> before;
    int limit;
    std::vector<std::int64_t> seqs;
    bool has_more;
  };
  // before is exclusive, so before 5 gives 4, 3, 2. has_more turns false once seq 1 is in the page
  // or nothing older is left.
  const std::vector<Case> cases{
      {std::nullopt, 3, {7, 6, 5}, true},
      {5, 3, {4, 3, 2}, true},
      {3, 3, {2, 1}, false},
      {1, 3, {}, false},
      {std::nullopt, 0, {7}, true},  // clamped to at least one
  };
  for (const auto& c : cases) {
    auto page = messages.page(bob.user.id, conversation, c.before, c.limit);
    ASSERT_TRUE(page.ok());
    std::vector<std::int64_t> seqs;
    for (const auto& message : page->messages) seqs.push_back(message.seq);
    EXPECT_EQ(seqs, c.seqs) << c.before.value_or(-1);
    EXPECT_EQ(page->has_more, c.has_more);
  }
}

TEST_F(MessageStoreTest, ReadMarksOnlyMoveForwardAndDriveTheUnreadCount) {
  const auto conversation = direct(alice, bob);
  for (int i = 1; i <= 3; ++i) send_with_id(alice, conversation, "r" + std::to_string(i));
  send_with_id(alice, conversation, "r-meta", "reaction");  // never unread
  // Alice's three text messages are unread for bob, but the reaction at seq 4 is not counted.
  EXPECT_EQ(conversations.get(bob.user.id, conversation)->unread, 3);
  EXPECT_EQ(conversations.get(alice.user.id, conversation)->unread, 0);  // own messages

  // mark_read answers the new mark when it moves, and a value that tests false otherwise.
  EXPECT_EQ(*messages.mark_read(bob.user.id, conversation, 2), 2);
  EXPECT_EQ(conversations.get(bob.user.id, conversation)->unread, 1);
  EXPECT_FALSE(*messages.mark_read(bob.user.id, conversation, 1));          // never backwards
  EXPECT_FALSE(*messages.mark_read(bob.user.id, conversation, 2));          // nothing new
  // A mark past the end is clamped to the last seq, 4, which is the reaction's.
  EXPECT_EQ(*messages.mark_read(bob.user.id, conversation, 1'000'000), 4);  // up to the last seq
  EXPECT_EQ(conversations.get(bob.user.id, conversation)->unread, 0);
  EXPECT_EQ(messages.mark_read(carol.user.id, conversation, 1).failure().status, 404);
}

TEST_F(MessageStoreTest, OnlyTheSenderOrAGroupAdminDeletes) {
  const auto dm = direct(alice, bob);
  const auto group =
      conversations.create_group(alice.user.id, "G", {bob.user.id, carol.user.id}, false)->id;
  const auto bobs_dm = send_with_id(bob, dm, "d1").message;
  const auto bobs_group = send_with_id(bob, group, "d2").message;
  const auto carols_group = send_with_id(carol, group, "d3").message;
  struct Case {
    const char* name;
    const SignIn* who;
    std::string conversation;
    std::string message;
    std::string code;  // empty: deleted
  };
  // The four failing cases run before the two that delete. A non-member is told the conversation
  // is missing before any message check, and a message from another conversation is not found in
  // this one.
  const std::vector<Case> cases{
      {"peer in a direct chat", &alice, dm, bobs_dm.id, "forbidden"},
      {"member deletes another's", &bob, group, carols_group.id, "forbidden"},
      {"non-member", &carol, dm, bobs_dm.id, "conversation_not_found"},
      {"wrong conversation", &bob, dm, bobs_group.id, "message_not_found"},
      {"sender", &bob, dm, bobs_dm.id, ""},
      {"admin", &alice, group, carols_group.id, ""},
  };
  for (const auto& c : cases) {
    auto deleted = messages.remove(caller(*c.who), c.conversation, c.message);
    if (!c.code.empty()) {
      ASSERT_FALSE(deleted.ok()) << c.name;
      EXPECT_EQ(deleted.failure().code, c.code) << c.name;
      continue;
    }
    ASSERT_TRUE(deleted.ok()) << c.name;
    EXPECT_TRUE(deleted->changed);
    EXPECT_TRUE(deleted->message.deleted_at);
  }
  // Deleting again changes nothing; the page keeps the place without the body.
  EXPECT_FALSE(messages.remove(caller(bob), dm, bobs_dm.id)->changed);
  // The deleted message keeps its seq and its place in the page but comes back without its body.
  const auto page = messages.page(alice.user.id, dm, std::nullopt, 50);
  ASSERT_EQ(page->messages.size(), 1u);
  EXPECT_TRUE(page->messages[0].deleted_at);
  EXPECT_EQ(page->messages[0].body, "");
  EXPECT_EQ(page->messages[0].seq, bobs_dm.seq);
}

TEST_F(MessageStoreTest, AUserAcceptsThoseOfTheConversationsTheyTookPartIn) {
  const auto chat = direct(alice, bob);
  // Carol creates a group with alice in it.
  group(carol, {alice.user.id});
  const auto followers = [&](const auto& user) {
    return conversations.presence_followers(user.user.id).shown;
  };
  // Alice's presence reaches bob, her peer in the direct chat. Bob's reaches nobody until he
  // sends, then alice. Carol's reaches alice, a member of the group carol created, but alice's
  // does not reach carol.
  EXPECT_EQ(followers(alice), std::vector<std::string>{bob.user.id});
  EXPECT_TRUE(followers(bob).empty());
  send(bob, chat, "hi");
  EXPECT_EQ(followers(bob), std::vector<std::string>{alice.user.id});
  EXPECT_EQ(followers(carol), std::vector<std::string>{alice.user.id});
}

}  // namespace
}  // namespace tavu::service
