// Messages between users and devices over the real binary's sockets and routes.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "realtime/frame_codec.h"
#include "support/protocol_fixture.h"

namespace tavu::service::testing {
namespace {

using nlohmann::json;
using realtime::encode_frame;
namespace wire = ::tavu::realtime;

// Wraps a MsgDelete naming the conversation and message in a msg.delete frame whose id is "d-"
// followed by the message id.
std::string delete_frame(const std::string& conversation, const std::string& message_id) {
  wire::MsgDelete remove;
  remove.set_conversation_id(conversation);
  remove.set_message_id(message_id);
  return encode_frame("msg.delete", "d-" + message_id, &remove);
}

// Adds nothing to ProtocolTest; port and helpers such as sign_up, sign_in, call, connect, expect
// and expect_quiet all come from that fixture.
class MessagingProtocolTest : public ProtocolTest {};

// Five sockets in one scenario: alice and bob each have two sessions, and carol is an outsider to
// their direct chat. Each step's frames are drained before the next step, so a later expect_quiet
// catches any stray frame from an earlier step.
TEST_F(MessagingProtocolTest, TwoUsersWithTwoDevicesEachExchangeMessages) {
  const auto alice = sign_up(port, "alice");
  // A second sign_in for the same user gives a second session, so alice_laptop and bob_laptop act
  // as second devices.
  const auto alice_laptop = sign_in(port, "alice");
  const auto bob = sign_up(port, "bob");
  const auto bob_laptop = sign_in(port, "bob");
  const auto carol = sign_up(port, "carol");
  const auto conversation = open_direct(alice, bob);
  // Bob takes alice's chat: from now on each follows the other's presence.
  call(bob, "POST", "/v1/conversations/" + conversation + "/request/accept", json::object());

  // Connect order matters: alice's sockets are open before bob's first one, so they are there to
  // receive his presence frame.
  Socket a1, a2, b1, b2, c1;
  connect(a1, alice);
  connect(a2, alice_laptop);
  connect(b1, bob);  // bob's first socket: alice's devices hear he is online
  connect(b2, bob_laptop);
  connect(c1, carol);
  // Only one presence frame per alice socket is read here. The quiet check after the duplicate
  // send covers all five sockets, so a second presence frame from b2 or carol's connect would fail
  // the test.
  for (auto* socket : {&a1, &a2}) {
    const auto presence = payload_of<wire::Presence>(expect(*socket, "presence"));
    EXPECT_EQ(presence.user_id(), bob.user_id);
    EXPECT_EQ(presence.state(), "online");
  }

  // Alice sends from her first device.
  a1.send(send_frame("c-1", conversation, "hello"));
  // The msg.ok envelope echoes the client's frame id "c-1", and the first message in a fresh
  // conversation gets seq 1.
  const auto ok_frame = expect(a1, "msg.ok");
  EXPECT_EQ(ok_frame.envelope.id(), "c-1");
  const auto ok = payload_of<wire::MsgOk>(ok_frame);
  EXPECT_EQ(ok.seq(), 1u);
  EXPECT_EQ(ok.conversation_id(), conversation);
  // Only the id's length is checked: a fixed 36 characters.
  EXPECT_EQ(ok.message_id().size(), 36u);
  // msg.new reaches the sender's own socket a1 as well as the other three member sockets. It
  // carries the client_id, so the sending device can match it to its frame.
  for (auto* socket : {&a1, &a2, &b1, &b2}) {
    const auto added = payload_of<wire::MsgNew>(expect(*socket, "msg.new"));
    EXPECT_EQ(added.id(), ok.message_id());
    EXPECT_EQ(added.seq(), 1u);
    EXPECT_EQ(added.client_id(), "c-1");
    EXPECT_EQ(added.sender_id(), alice.user_id);
    EXPECT_EQ(added.body(), "hello");
    // Only a lower bound is checked, so a zero or unset created_at fails.
    EXPECT_GT(added.created_at(), 1'600'000'000'000u);
  }
  // msg.delivered goes only to the sender's sockets. Bob's sockets are shown quiet just below, so
  // they get no delivery notice for a message they received.
  for (auto* socket : {&a1, &a2}) {  // the sender's devices learn it reached bob
    const auto delivered = payload_of<wire::MsgDelivered>(expect(*socket, "msg.delivered"));
    EXPECT_EQ(delivered.seq(), 1u);
    EXPECT_EQ(delivered.user_id(), bob.user_id);
  }

  // The same client id again: the first answer, and nobody hears of it twice.
  a1.send(send_frame("c-1", conversation, "hello"));
  // The resend is answered from the stored message: the same id, seq and created_at, and no second
  // seq is used.
  const auto again = payload_of<wire::MsgOk>(expect(a1, "msg.ok"));
  EXPECT_EQ(again.message_id(), ok.message_id());
  EXPECT_EQ(again.seq(), 1u);
  EXPECT_EQ(again.created_at(), ok.created_at());
  for (auto* socket : {&a1, &a2, &b1, &b2, &c1}) expect_quiet(*socket);

  // Bob answers from his laptop.
  b2.send(send_frame("c-2", conversation, "hi"));
  // The conversation's counter continues: bob's reply takes seq 2.
  EXPECT_EQ(payload_of<wire::MsgOk>(expect(b2, "msg.ok")).seq(), 2u);
  // Each socket is read on its own, so the order of sockets in this list does not matter. A
  // non-empty sender_device_id shows the message records which device sent it.
  for (auto* socket : {&b2, &b1, &a1, &a2}) {
    EXPECT_EQ(payload_of<wire::MsgNew>(expect(*socket, "msg.new")).sender_device_id().empty(),
              false);
  }
  // This time the delivered notice goes to bob's two sockets, because bob is the sender and alice
  // is the recipient.
  for (auto* socket : {&b2, &b1}) expect(*socket, "msg.delivered");

  // Read receipts reach every socket of the members but the reading one.
  a1.send(read_frame(conversation, 2));
  expect_quiet(a1);
  for (auto* socket : {&a2, &b1, &b2}) {
    const auto read = payload_of<wire::MsgRead>(expect(*socket, "msg.read"));
    EXPECT_EQ(read.seq(), 2u);
    EXPECT_EQ(read.user_id(), alice.user_id);
  }
  // A lower read mark is ignored without an error, so the stored mark stays at 2, as the
  // conversation list confirms at the end.
  a2.send(read_frame(conversation, 1));  // never backwards: nobody hears of it
  expect_quiet(a2);
  for (auto* socket : {&a1, &b1, &b2}) expect_quiet(*socket);

  // Typing reaches the other member only, never the typist's own devices.
  b1.send(typing_frame(conversation, true));
  // Typing gets no echo or acknowledgement to the typist.
  expect_quiet(b1);
  for (auto* socket : {&a1, &a2}) {
    const auto typing = payload_of<wire::Typing>(expect(*socket, "typing"));
    EXPECT_EQ(typing.user_id(), bob.user_id);
    EXPECT_TRUE(typing.on());
  }
  expect_quiet(b2);

  // Only the sender deletes in a direct chat.
  b1.send(delete_frame(conversation, ok.message_id()));
  const auto refused = expect(b1, "error");
  EXPECT_EQ(payload_of<wire::Error>(refused).code(), "forbidden");
  // The delete is allowed from any of the sender's devices. The msg.deleted frame reaches all four
  // member sockets, including a2, and names alice as the deleter.
  a2.send(delete_frame(conversation, ok.message_id()));
  for (auto* socket : {&a2, &a1, &b1, &b2}) {
    const auto deleted = payload_of<wire::MsgDeleted>(expect(*socket, "msg.deleted"));
    EXPECT_EQ(deleted.message_id(), ok.message_id());
    EXPECT_EQ(deleted.user_id(), alice.user_id);
  }

  // Carol is no member: her frames and requests are refused and reach nobody.
  c1.send(send_frame("c-3", conversation, "intruder"));
  // A non-member gets conversation_not_found rather than forbidden, so from outside a conversation
  // that exists looks the same as one that does not. The envelope still echoes "c-3".
  const auto not_member = expect(c1, "error");
  EXPECT_EQ(not_member.envelope.id(), "c-3");
  EXPECT_EQ(payload_of<wire::Error>(not_member).code(), "conversation_not_found");
  // Unlike a member's typing frame, which is answered with silence, a non-member's typing frame
  // gets an error.
  c1.send(typing_frame(conversation, true));
  EXPECT_EQ(payload_of<wire::Error>(expect(c1, "error")).code(), "conversation_not_found");
  for (auto* socket : {&a1, &b1}) expect_quiet(*socket);
  // The REST routes answer the non-member with 404, matching the socket code.
  EXPECT_EQ(call(carol, "GET", "/v1/conversations/" + conversation + "/messages").status, 404);
  EXPECT_EQ(call(carol, "GET", "/v1/conversations/" + conversation).status, 404);

  // The page before seq 2 holds the deleted first message, without its body.
  const auto page =
      call(bob, "GET", "/v1/conversations/" + conversation + "/messages?before_seq=2");
  ASSERT_EQ(page.status, 200) << page.body;
  const auto messages = json::parse(page.body)["messages"];
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["seq"], 1);
  EXPECT_EQ(messages[0]["body"], "");
  EXPECT_TRUE(messages[0].contains("deleted_at"));
  EXPECT_EQ(json::parse(page.body)["has_more"], false);

  // Bob's list shows the conversation with alice's read mark.
  const auto list = json::parse(call(bob, "GET", "/v1/conversations").body)["conversations"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["peer"]["id"], alice.user_id);
  EXPECT_EQ(list[0]["peer_read_seq"], 2);
  EXPECT_EQ(list[0]["last_seq"], 2);
}

// With only bob's socket open, the same message is posted twice over REST using one client_id.
TEST_F(MessagingProtocolTest, TheRestSendIsDeduplicatedAndFannedOutOnce) {
  const auto alice = sign_up(port, "alice");
  const auto bob = sign_up(port, "bob");
  const auto conversation = open_direct(alice, bob);
  Socket b1;
  connect(b1, bob);

  const json message{{"client_id", "rest-1"}, {"body", "offline hello"}};
  const auto target = "/v1/conversations/" + conversation + "/messages";
  const auto first = call(alice, "POST", target, message);
  // 201 on the first post and 200 on the repeat tell a new message from a replayed one; both
  // bodies carry the same message object.
  ASSERT_EQ(first.status, 201) << first.body;
  const auto again = call(alice, "POST", target, message);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(json::parse(again.body)["message"], json::parse(first.body)["message"]);
  // No kind was given in the request, yet the stored message reads "text".
  EXPECT_EQ(json::parse(first.body)["message"]["kind"], "text");

  // Two posts produce exactly one msg.new; expect_quiet confirms there is no second.
  EXPECT_EQ(payload_of<wire::MsgNew>(expect(b1, "msg.new")).client_id(), "rest-1");
  expect_quiet(b1);

  // Refusals the client marks as failed.
  EXPECT_EQ(call(alice, "POST", target, json{{"body", "no id"}}).status, 400);
  EXPECT_EQ(call(alice, "POST", "/v1/conversations/nope/messages", message).status, 404);
}

TEST_F(MessagingProtocolTest, ADropAfterStoringLeavesOneMessageThatTheResendConfirms) {
  const auto alice = sign_up(port, "alice");
  const auto bob = sign_up(port, "bob");
  const auto conversation = open_direct(alice, bob);
  Socket bobs, first;
  connect(bobs, bob);
  connect(first, alice);
  EXPECT_EQ(payload_of<wire::Presence>(expect(bobs, "presence")).state(), "online");

  // The test-hook route arms a fault on socket msg.send. The rest of this test shows its effect:
  // the message is stored and fanned out, then the sending socket is closed before msg.ok.
  const auto fault = http_request(port, "POST", "/__test/faults",
                                  json{{"path", "ws:msg.send"}, {"drop", true}}.dump());
  ASSERT_EQ(fault.status, 200) << fault.body;
  first.send(send_frame("drop-1", conversation, "stored"));
  // next() returning false means the socket was closed with no msg.ok or error frame.
  EXPECT_FALSE(first.next());  // closed without an answer
  const auto stored = payload_of<wire::MsgNew>(expect(bobs, "msg.new"));
  EXPECT_EQ(stored.seq(), 1u);
  // Bob sees the stored message first and then alice going offline, since her only socket closed.
  EXPECT_EQ(payload_of<wire::Presence>(expect(bobs, "presence")).state(), "offline");

  Socket second;
  connect(second, alice);
  EXPECT_EQ(payload_of<wire::Presence>(expect(bobs, "presence")).state(), "online");
  // Resending "drop-1" on a new socket confirms the stored message: the same id and seq 1. Both
  // sockets then stay quiet, so nothing is fanned out twice.
  second.send(send_frame("drop-1", conversation, "stored"));
  const auto ok = payload_of<wire::MsgOk>(expect(second, "msg.ok"));
  EXPECT_EQ(ok.message_id(), stored.id());
  EXPECT_EQ(ok.seq(), 1u);
  expect_quiet(second);
  expect_quiet(bobs);

  const auto page = json::parse(
      call(bob, "GET", "/v1/conversations/" + conversation + "/messages").body)["messages"];
  // The history holds one message, not two.
  EXPECT_EQ(page.size(), 1u);
}

TEST_F(MessagingProtocolTest, UnreadMentionsOutliveAReloadUntilTheMemberReads) {
  const auto alice = sign_up(port, "alice");
  const auto bob = sign_up(port, "bob");
  const auto conversation = open_direct(alice, bob);
  const auto target = "/v1/conversations/" + conversation + "/messages";
  // Feeds the client ids m-1 to m-4, one per message.
  int sent = 0;
  // Of these four bodies the expected count is two mentions: "@bob are you there" and "Hey @BOB!",
  // which also shows matching ignores case. "@bobby" does not count, as it is a longer name, and
  // "no name here" has no mention.
  for (const auto* body : {"@bob are you there", "no name here", "Hey @BOB!", "@bobby"}) {
    const json message{{"client_id", "m-" + std::to_string(++sent)}, {"body", body}};
    ASSERT_EQ(call(alice, "POST", target, message).status, 201);
  }

  // Bob's list and single answers, as a reloaded client reads them.
  const auto seen_by_bob = [&] {
    std::vector<json> seen;
    const auto list = call(bob, "GET", "/v1/conversations");
    EXPECT_EQ(list.status, 200) << list.body;
    const auto listed = json::parse(list.body);
    for (const auto& entry : listed["conversations"]) {
      if (entry["id"] == conversation) seen.push_back(entry);
    }
    const auto single = call(bob, "GET", "/v1/conversations/" + conversation);
    EXPECT_EQ(single.status, 200) << single.body;
    seen.push_back(json::parse(single.body)["conversation"]);
    EXPECT_EQ(seen.size(), 2u);
    return seen;
  };
  for (const auto& entry : seen_by_bob()) {
    EXPECT_EQ(entry["unread"], 4);
    EXPECT_EQ(entry["unread_mentions"], 2);
  }

  Socket b1;
  connect(b1, bob);
  // A read mark at seq 4 covers all four messages, so both counters should drop to zero.
  b1.send(read_frame(conversation, 4));
  expect_quiet(b1);  // the read mark is stored before the ping is answered
  for (const auto& entry : seen_by_bob()) {
    EXPECT_EQ(entry["unread"], 0);
    EXPECT_EQ(entry["unread_mentions"], 0);
  }
}

TEST_F(MessagingProtocolTest, UpgradesAreRefusedWhileTheFaultLasts) {
  const auto alice = sign_up(port, "alice");
  // Arms a 503 on the socket upgrade route with count 2. Only one refused upgrade is tried before
  // the DELETE clears the faults, so the connect that follows runs with the fault gone.
  const auto fault = http_request(port, "POST", "/__test/faults",
                                  json{{"path", "/v1/ws"}, {"status", 503}, {"count", 2}}.dump());
  ASSERT_EQ(fault.status, 200) << fault.body;
  // The upgrade needs a ticket from ticket_for plus the "tavu.pb" subprotocol; the status is read
  // without completing a socket.
  EXPECT_EQ(upgrade_status(port, "/v1/ws?ticket=" + ticket_for(port, alice), "tavu.pb"), 503);
  ASSERT_EQ(http_request(port, "DELETE", "/__test/faults").status, 200);
  Socket socket;
  connect(socket, alice);
}

TEST_F(MessagingProtocolTest, AGroupAdminDeletesAnyMessageAndMembersReadTheGroup) {
  const auto alice = sign_up(port, "alice");
  const auto bob = sign_up(port, "bob");
  const auto carol = sign_up(port, "carol");
  // The creator plus two user ids makes three members, and the creator's role is admin.
  const auto made = call(alice, "POST", "/v1/conversations/group",
                         {{"title", "Trip"}, {"user_ids", {bob.user_id, carol.user_id}}});
  ASSERT_EQ(made.status, 201) << made.body;
  const auto group = json::parse(made.body)["conversation"];
  EXPECT_EQ(group["my_role"], "admin");
  EXPECT_EQ(group["members"].size(), 3u);
  const std::string conversation = group["id"];

  Socket bobs, carols;
  connect(bobs, bob);
  connect(carols, carol);  // no presence for bob: the group is a request carol has not taken
  // Bob's send to the group returns msg.ok, msg.new and msg.delivered to bob, and carol gets the
  // msg.new.
  bobs.send(send_frame("g-1", conversation, "hi all"));
  const auto ok = payload_of<wire::MsgOk>(expect(bobs, "msg.ok"));
  expect(bobs, "msg.new");
  expect(bobs, "msg.delivered");
  expect(carols, "msg.new");

  // Carol is neither the sender nor an admin, so her delete is forbidden.
  carols.send(delete_frame(conversation, ok.message_id()));
  EXPECT_EQ(payload_of<wire::Error>(expect(carols, "error")).code(), "forbidden");
  Socket admin;
  connect(admin, alice);
  // Alice's connect produces one presence frame on each of the other sockets, which is drained
  // before the delete.
  for (auto* socket : {&bobs, &carols}) expect(*socket, "presence");
  // The admin deletes bob's message. Every member socket, the admin's included, gets msg.deleted
  // naming alice as the one who deleted it.
  admin.send(delete_frame(conversation, ok.message_id()));
  for (auto* socket : {&admin, &bobs, &carols}) {
    EXPECT_EQ(payload_of<wire::MsgDeleted>(expect(*socket, "msg.deleted")).user_id(),
              alice.user_id);
  }
}

TEST_F(MessagingProtocolTest, EncryptedConversationsTakeCiphertextOnlyOverRestAndSockets) {
  const auto alice = sign_up(port, "alice");
  const auto bob = sign_up(port, "bob");
  // The third argument true opens the direct chat as encrypted. readable, opened without it, is
  // the control case.
  const auto secret = open_direct(alice, bob, true);
  const std::string group =
      answer_of(alice, "POST", "/v1/conversations/group",
                {{"title", "Sealed"}, {"user_ids", {bob.user_id}}, {"encrypted", true}},
                201)["conversation"]["id"];
  const auto readable = open_direct(alice, bob);
  Socket socket;
  connect(socket, alice);

  // refused marks the cases both routes must reject. The ciphertext strings are opaque non-empty
  // values that are never decoded here.
  struct Case {
    std::string name;
    std::string conversation;
    std::string kind;
    std::string body;
    std::string ciphertext;
    bool refused;
  };
  const std::vector<Case> cases{
      {"text in clear, secret chat", secret, "text", "hi", "", true},
      {"text in clear, encrypted group", group, "text", "hi", "", true},
      {"clear text beside a ciphertext", secret, "text", "hi", "TSv2.sealed", true},
      {"a reaction in clear", group, "reaction", R"({"t":"m1","e":"+"})", "", true},
      {"ciphertext, secret chat", secret, "text", "", "TSv2.sealed", false},
      {"ciphertext, encrypted group", group, "text", "", "TSg1.sealed", false},
      {"a key distribution", group, "skdm", "", "TSv2.sealed", false},
      {"text in a readable chat", readable, "text", "hi", "", false},
  };
  std::map<std::string, std::size_t> stored;
  // Each case is sent once over REST (client id rest-i) and once over the socket (frame id ws-i),
  // so the two sends never deduplicate each other.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto rest = call(alice, "POST", "/v1/conversations/" + c.conversation + "/messages",
                           {{"client_id", "rest-" + std::to_string(i)},
                            {"kind", c.kind},
                            {"body", c.body},
                            {"ciphertext", c.ciphertext}});
    const auto frame_id = "ws-" + std::to_string(i);
    socket.send(send_frame(frame_id, c.conversation, c.body, c.kind, c.ciphertext));
    // A refusal looks the same on both routes: code plaintext_refused, the same message text, and
    // retryable false on the socket error.
    if (c.refused) {
      EXPECT_EQ(rest.status, 400);
      const auto error = json::parse(rest.body)["error"];
      EXPECT_EQ(error["code"], "plaintext_refused");
      EXPECT_EQ(error["message"],
                "This conversation is end-to-end encrypted; send ciphertext only.");
      const auto refusal = expect(socket, "error");
      EXPECT_EQ(refusal.envelope.id(), frame_id);
      const auto payload = payload_of<wire::Error>(refusal);
      EXPECT_EQ(payload.code(), "plaintext_refused");
      EXPECT_EQ(payload.message(), error["message"]);
      EXPECT_FALSE(payload.retryable());
    } else {
      // The REST call finishes before the socket send. So the socket first sees msg.new for the
      // REST message, then msg.ok echoing ws-i, then msg.new for its own frame.
      EXPECT_EQ(rest.status, 201) << rest.body;
      expect(socket, "msg.new");  // the REST send reaches the sender's socket too
      EXPECT_EQ(expect(socket, "msg.ok").envelope.id(), frame_id);
      expect(socket, "msg.new");
      stored[c.conversation] += 2;
    }
  }
  expect_quiet(socket);
  // Nothing refused was stored.
  for (const auto& conversation : {secret, group, readable}) {
    const auto page = answer_of(bob, "GET", "/v1/conversations/" + conversation + "/messages");
    EXPECT_EQ(page["messages"].size(), stored[conversation]);
  }
}

}  // namespace
}  // namespace tavu::service::testing
