// The conversation settings, drafts, reports, search and presence through the real binary.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "store/database.h"
#include "support/realtime_client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tavu::service::testing {
namespace {

using nlohmann::json;

// Members initialise in declaration order, so the temp directory exists before the service starts
// on it and the port is read from the running service; port stays writable so a test can point the
// helpers at a restarted process.
class ConversationsProtocolTest : public ::testing::Test {
 protected:
  TempDir data;
  ServiceProcess service{data.path()};
  unsigned short port = service.port();

  // A null body is sent as an empty body, not the text "null"; the status is not checked here, so
  // refusal tests use this directly.
  HttpAnswer call(const Account& who, const std::string& method, const std::string& target,
                  const json& body = nullptr) {
    return http_request(port, method, target, body.is_null() ? "" : body.dump(),
                        {{"Authorization", "Bearer " + who.access_token}});
  }

  // A wrong status is a non-fatal failure reported with the body; parsing without exceptions means
  // a non-JSON answer yields a discarded value instead of throwing, so the test keeps running.
  json answer_of(const Account& who, const std::string& method, const std::string& target,
                 const json& body = nullptr, int status = 200) {
    const auto answer = call(who, method, target, body);
    EXPECT_EQ(answer.status, status) << method << " " << target << ": " << answer.body;
    return json::parse(answer.body, nullptr, false);
  }

  // Opens the one-to-one chat of `from` with `to`; answers its id.
  std::string open_direct(const Account& from, const Account& to) {
    // Opening a direct chat must answer 201; the conversion to std::string throws if the answer
    // has no string id.
    return answer_of(from, "POST", "/v1/conversations/direct", {{"user_id", to.user_id}},
                     201)["conversation"]["id"];
  }

  // The caller's list entry for the conversation.
  json listed(const Account& who, const std::string& conversation) {
    const auto list = answer_of(who, "GET", "/v1/conversations");
    // Scans the caller's whole list, since only the list carries per-caller fields such as unread
    // and is_request.
    for (const auto& entry : list["conversations"]) {
      if (entry["id"] == conversation) return entry;
    }
    // A missing entry is a non-fatal failure and the helper answers null json so the test goes on.
    ADD_FAILURE() << "not listed: " << conversation;
    return {};
  }

  // Whether the service's database still holds the message, read beside the running service.
  bool stored(const std::string& message_id) {
    // Opens its own connection on the service's database file on each call; step() is true only
    // when the query yields a row.
    Database database(data.path() / "tavu.db");
    Transaction tx(database);
    auto row = tx.prepare("SELECT 1 FROM messages WHERE id = ?1");
    row.bind(1, message_id);
    return row.step();
  }

  // The user's presence as `who` reads it, once the last socket's close has reached the service.
  json offline_presence(const Account& who, const Account& of) {
    json presence;
    // Polls up to 50 times 20 ms apart, about one second; if the loop runs out the last reading is
    // returned so the caller's check reports it.
    for (int i = 0; i < 50; ++i) {
      presence = answer_of(who, "GET", "/v1/users/" + of.user_id + "/presence")["presence"];
      if (presence["state"] == "offline" && presence.contains("last_seen")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return presence;
  }
};

TEST_F(ConversationsProtocolTest, EveryRouteNeedsASessionAndMembership) {
  const auto alice = sign_up(port, "alice");
  const auto bob = sign_up(port, "bob");
  const auto carol = sign_up(port, "carol");
  const auto conversation = open_direct(alice, bob);
  const auto base = "/v1/conversations/" + conversation;
  struct Route {
    std::string method;
    std::string target;
    json body;
  };
  const std::vector<Route> member_routes{
      {"POST", base + "/mute", {{"muted", true}}},
      {"POST", base + "/archive", {{"archived", true}}},
      {"POST", base + "/pin", {{"pinned", true}}},
      {"POST", base + "/unread", json::object()},
      {"POST", base + "/theme", {{"theme", "ocean"}}},
      {"POST", base + "/clear", json::object()},
      {"POST", base + "/disappear", {{"seconds", 30}}},
      {"POST", base + "/request/accept", json::object()},
      {"PUT", base + "/draft", {{"body", "hi"}}},
      {"GET", base + "/shared?tab=media", nullptr},
      {"POST",
       "/v1/reports",
       {{"target_id", alice.user_id}, {"conversation_id", conversation}, {"reason", "spam"}}},
      {"GET", "/v1/users/" + alice.user_id + "/presence", nullptr},
  };
  // Without an Authorization header every route answers 401; with a valid session but no
  // membership, carol gets 404.
  for (const auto& route : member_routes) {
    const auto body = route.body.is_null() ? std::string() : route.body.dump();
    EXPECT_EQ(http_request(port, route.method, route.target, body).status, 401) << route.target;
    EXPECT_EQ(call(carol, route.method, route.target, route.body).status, 404) << route.target;
  }
  // These routes name no conversation, so only the missing session is checked; only the
  // saved-messages route is a POST.
  for (const auto* target : {"/v1/conversations/saved", "/v1/drafts", "/v1/users/search?q=al"}) {
    const auto method = std::string(target).starts_with("/v1/conversations") ? "POST" : "GET";
    EXPECT_EQ(http_request(port, method, target).status, 401) << target;
  }

  // Bad bodies are refused with the error body and change nothing.
  const std::vector<Route> bad{
      {"POST", base + "/pin", json::object()},
      {"POST", base + "/pin", {{"pinned", "yes"}}},
      {"POST", base + "/theme", {{"theme", "pink"}}},
      {"POST", base + "/disappear", {{"seconds", 45}}},
      {"POST", base + "/disappear", {{"seconds", "30"}}},
      {"GET", base + "/shared?tab=everything", nullptr},
      {"POST", "/v1/reports", {{"target_id", bob.user_id}, {"reason", "spam"}}},
  };
  for (const auto& route : bad) {
    const auto answer = call(alice, route.method, route.target, route.body);
    EXPECT_EQ(answer.status, 400) << route.target << " " << route.body.dump();
    // json::parse here throws on a non-JSON body, failing the test rather than passing silently.
    EXPECT_TRUE(json::parse(answer.body).contains("error")) << answer.body;
  }
  // The list entry still holds the defaults, so none of the refused requests changed anything.
  const auto entry = listed(alice, conversation);
  EXPECT_FALSE(entry["pinned"].get<bool>());
  EXPECT_EQ(entry["theme"], "default");
  EXPECT_EQ(entry["disappear_sec"], 0);
}

TEST_F(ConversationsProtocolTest, SettingsRoundTripIntoTheListForTheCallerOnly) {
  const auto alice = sign_up(port, "alice");
  const auto bob = sign_up(port, "bob");
  const auto conversation = open_direct(alice, bob);
  const auto base = "/v1/conversations/" + conversation;
  // The direct chat is a request only for the one it was opened with, not for its opener.
  EXPECT_TRUE(listed(bob, conversation)["is_request"].get<bool>());
  EXPECT_FALSE(listed(alice, conversation)["is_request"].get<bool>());

  answer_of(alice, "POST", base + "/archive", {{"archived", true}});
  auto entry = listed(alice, conversation);
  EXPECT_TRUE(entry["archived"].get<bool>());
  EXPECT_TRUE(entry["pinned_at"].is_null());

  // Pinning an archived chat unarchives it and sets pinned_at; this reads the single-conversation
  // route instead of the list.
  answer_of(alice, "POST", base + "/pin", {{"pinned", true}});
  entry = answer_of(alice, "GET", base)["conversation"];
  EXPECT_TRUE(entry["pinned"].get<bool>());
  EXPECT_FALSE(entry["archived"].get<bool>());
  EXPECT_TRUE(entry["pinned_at"].is_string());

  // Archiving again drops the pin, so an entry is never pinned and archived at once.
  answer_of(alice, "POST", base + "/archive", {{"archived", true}});
  entry = listed(alice, conversation);
  EXPECT_FALSE(entry["pinned"].get<bool>());
  EXPECT_TRUE(entry["archived"].get<bool>());

  answer_of(alice, "POST", base + "/mute", {{"muted", true}});
  answer_of(alice, "POST", base + "/theme", {{"theme", "night"}});
  answer_of(bob, "POST", base + "/request/accept");
  answer_of(bob, "POST", base + "/disappear", {{"seconds", 3600}});
  // Alice's mute and theme do not show in bob's entry, while bob's own accept and timer do.
  entry = listed(bob, conversation);
  EXPECT_FALSE(entry["is_request"].get<bool>());
  EXPECT_FALSE(entry["muted"].get<bool>() || entry["archived"].get<bool>());
  EXPECT_EQ(entry["theme"], "default");
  EXPECT_EQ(entry["disappear_sec"], 3600);
  EXPECT_TRUE(listed(alice, conversation)["muted"].get<bool>());

  // A message now expires; the list previews it and the mark shows it unread.
  const auto sent =
      answer_of(alice, "POST", base + "/messages",
                {{"client_id", "c-1"}, {"kind", "text"}, {"body", "hello there"}}, 201)["message"];
  // With the one-hour timer on, the message carries an expires_at.
  EXPECT_TRUE(sent["expires_at"].is_string());
  entry = listed(bob, conversation);
  EXPECT_EQ(entry["last_message_preview"], "hello there");
  EXPECT_EQ(entry["unread"], 1);
  // The sender has nothing unread until she marks it; opening the messages reads it.
  EXPECT_EQ(listed(alice, conversation)["unread"], 0);
  // Marking unread makes the sender's count 1; fetching the messages brings it back to 0.
  answer_of(alice, "POST", base + "/unread");
  EXPECT_EQ(listed(alice, conversation)["unread"], 1);
  answer_of(alice, "GET", base + "/messages");
  EXPECT_EQ(listed(alice, conversation)["unread"], 0);

  // Drafts are the caller's own.
  answer_of(alice, "PUT", base + "/draft", {{"body", "half a thought"}});
  EXPECT_EQ(
      answer_of(alice, "GET", "/v1/drafts")["drafts"],
      json::parse(R"([{"conversation_id":")" + conversation + R"(","body":"half a thought"}])"));
  EXPECT_TRUE(answer_of(bob, "GET", "/v1/drafts")["drafts"].empty());

  // A report naming the conversation is accepted with 201, while the same kind of report without
  // conversation_id was refused with 400 above.
  answer_of(bob, "POST", "/v1/reports",
            {{"target_id", alice.user_id},
             {"conversation_id", conversation},
             {"reason", "kullanici_sikayeti"}},
            201);
}

// Both POSTs answer 200 with the same id, and the list then holds exactly one conversation, so the
// second call made nothing new.
TEST_F(ConversationsProtocolTest, SavedMessagesAreMadeOnce) {
  const auto alice = sign_up(port, "alice");
  const auto first = answer_of(alice, "POST", "/v1/conversations/saved")["conversation"];
  const auto again = answer_of(alice, "POST", "/v1/conversations/saved")["conversation"];
  EXPECT_EQ(first["id"], again["id"]);
  EXPECT_TRUE(first["saved"].get<bool>());
  EXPECT_EQ(first["type"], "direct");
  ASSERT_EQ(first["members"].size(), 1u);
  EXPECT_EQ(first["members"][0]["id"], alice.user_id);
  EXPECT_EQ(answer_of(alice, "GET", "/v1/conversations")["conversations"].size(), 1u);
}

TEST_F(ConversationsProtocolTest, SearchAndPresenceShowPeople) {
  const auto alice = sign_up(port, "alice");
  const auto bob = sign_up(port, "bob");
  const auto carol = sign_up(port, "carol");
  // %40 is the URL encoding of '@'; the query matches bob only, and the one-letter query below
  // finds nobody although two users' names contain it.
  const auto found = answer_of(alice, "GET", "/v1/users/search?q=%40bo")["users"];
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["id"], bob.user_id);
  EXPECT_EQ(found[0]["relation"], "none");
  EXPECT_TRUE(found[0].contains("identity_pubkey"));
  EXPECT_TRUE(answer_of(alice, "GET", "/v1/users/search?q=a")["users"].empty());

  const auto presence_target = "/v1/users/" + bob.user_id + "/presence";
  // Presence stays 404 until bob accepts the chat; once he does, it reads offline with no
  // last_seen, since he has not connected yet.
  EXPECT_EQ(call(alice, "GET", presence_target).status, 404);  // nothing shared yet
  const auto chat = open_direct(alice, bob);
  EXPECT_EQ(call(alice, "GET", presence_target).status, 404);  // bob has not answered
  answer_of(bob, "POST", "/v1/conversations/" + chat + "/request/accept", json::object());
  EXPECT_EQ(answer_of(alice, "GET", presence_target)["presence"],
            json::parse(R"({"state":"offline"})"));
  {
    Socket socket;
    ASSERT_EQ(socket.open(port, "/v1/ws?ticket=" + ticket_for(port, bob), {"tavu.pb"}), 101);
    // Reading the first frame before asking ensures the service has taken the socket by the time
    // presence is read.
    ASSERT_TRUE(socket.next());  // hello.ok
    EXPECT_EQ(answer_of(alice, "GET", presence_target)["presence"],
              json::parse(R"({"state":"online","platform":"linux"})"));
  }
  // The socket's close reaches the service a moment later.
  json presence;
  // The socket closed at the end of the block above; polling for up to about one second allows its
  // close to arrive.
  for (int i = 0; i < 50; ++i) {
    presence = answer_of(alice, "GET", presence_target)["presence"];
    if (presence["state"] == "offline") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(presence["state"], "offline");
  EXPECT_TRUE(presence["last_seen"].is_string());
  // Carol shares no chat with bob, so his presence is hidden from her.
  EXPECT_EQ(call(carol, "GET", presence_target).status, 404);
}

TEST_F(ConversationsProtocolTest, ExpiredMessagesLeaveTheDatabaseOnTheServicesOwnTimer) {
  const auto alice = sign_up(port, "alice");
  const auto bob = sign_up(port, "bob");
  const auto conversation = open_direct(alice, bob);
  const auto base = "/v1/conversations/" + conversation;
  const auto send = [&](const std::string& client_id, const std::string& body) {
    return answer_of(alice, "POST", base + "/messages", {{"client_id", client_id}, {"body", body}},
                     201)["message"];
  };
  // Sent before the timer is set, this message has no expiry and must survive the sweep.
  const std::string lasting = send("c-1", "stays")["id"];
  answer_of(alice, "POST", base + "/disappear", {{"seconds", 30}});
  // Bob connects before the timed message is sent, so the live copy reaches his socket.
  Socket bobs;
  ASSERT_EQ(bobs.open(port, "/v1/ws?ticket=" + ticket_for(port, bob), {"tavu.pb"}), 101);
  ASSERT_TRUE(bobs.next());  // hello.ok
  const auto fleeting_message = send("c-2", "goes");
  const std::string fleeting = fleeting_message["id"];
  ASSERT_TRUE(stored(fleeting));
  // The live copy says when it goes, so an open chat can drop it on time.
  std::optional<::tavu::realtime::MsgNew> live;
  // Other frames may come first, so up to five frames are read looking for msg.new.
  for (int i = 0; i < 5 && !live; ++i) {
    const auto frame = bobs.next();
    ASSERT_TRUE(frame);
    if (frame->envelope.type() == "msg.new") live = payload_of<::tavu::realtime::MsgNew>(*frame);
  }
  ASSERT_TRUE(live);
  // Times are in milliseconds: a 30 s timer puts expires_at 30'000 after created_at.
  EXPECT_EQ(live->expires_at(), live->created_at() + 30'000);
  EXPECT_EQ(listed(bob, conversation)["last_message_preview"], "goes");

  // The test-only route moves the service's clock 31 s ahead, past the 30 s timer but without real
  // waiting.
  ASSERT_EQ(http_request(port, "POST", "/__test/clock", R"({"advance_sec": 31})").status, 200);
  // The sweep runs every second in test mode.
  for (int i = 0; i < 100 && stored(fleeting); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(stored(fleeting));
  EXPECT_TRUE(stored(lasting));
  const auto page = answer_of(bob, "GET", base + "/messages")["messages"];
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0]["id"], lasting);
  // Once the newer message is gone, the preview falls back to the one that remains.
  EXPECT_EQ(listed(bob, conversation)["last_message_preview"], "stays");
  // Numbering goes on after the gap.
  EXPECT_EQ(send("c-3", "next")["seq"], 3);
}

TEST_F(ConversationsProtocolTest, LastSeenOutlivesARestart) {
  const auto alice = sign_up(port, "alice");
  const auto bob = sign_up(port, "bob");
  // Because bob opened the chat himself, alice can see his presence without accepting anything.
  open_direct(bob, alice);  // bob's own chat: alice may follow his presence
  {
    Socket socket;
    ASSERT_EQ(socket.open(port, "/v1/ws?ticket=" + ticket_for(port, bob), {"tavu.pb"}), 101);
    ASSERT_TRUE(socket.next());  // hello.ok
  }
  // Connecting and then closing a socket gives bob a last_seen to compare after the restart.
  const auto before = offline_presence(alice, bob);
  ASSERT_TRUE(before["last_seen"].is_string()) << before;

  // The hard kill and restart on the same data directory prove the value was written to disk; port
  // is reassigned so the helpers reach the new process.
  service.kill_hard();
  ServiceProcess restarted{data.path()};
  port = restarted.port();
  // The whole presence object must match, so last_seen keeps the same text.
  EXPECT_EQ(offline_presence(alice, bob), before);
  // Who may see it is unchanged: a stranger still learns nothing.
  const auto carol = sign_up(port, "carol");
  EXPECT_EQ(call(carol, "GET", "/v1/users/" + bob.user_id + "/presence").status, 404);
}

}  // namespace
}  // namespace tavu::service::testing
