// Friend requests, friendships and blocks as two users see them, and what they unlock.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/protocol_fixture.h"

namespace tavu::service::testing {
namespace {

using nlohmann::json;

// Each test gets three fresh accounts from SetUp, plus helpers that wrap the friends and block
// endpoints and read back how one user sees another. The tests share no state between them.
class FriendsProtocolTest : public ProtocolTest {
 protected:
  // gtest runs this before every TEST_F, so each test starts with no requests, friendships or
  // blocks. The searches below rely on the names "anna" and "berk" given here.
  void SetUp() override {
    a = sign_up(port, "anna");
    b = sign_up(port, "berk");
    c = sign_up(port, "cem");
  }

  // Names the addressee by user_id, so no name lookup is involved. The raw answer is returned so
  // callers can check its status or body.
  HttpAnswer request(const Account& from, const Account& to) {
    return call(from, "POST", "/v1/friends/request", {{"user_id", to.user_id}});
  }
  // Sends an empty JSON object as the body, for endpoints whose target is already in the path.
  HttpAnswer act(const Account& who, const std::string& method, const std::string& path) {
    return call(who, method, path, json::object());
  }
  HttpAnswer accept(const Account& who, const Account& from) {
    return act(who, "POST", "/v1/friends/" + from.user_id + "/accept");
  }
  HttpAnswer block(const Account& who, const Account& other) {
    return act(who, "POST", "/v1/users/" + other.user_id + "/block");
  }

  // The relation the viewer's lists put the other in, or "none".
  std::string listed_as(const Account& viewer, const Account& other) {
    // Reads all three lists as the viewer sees them, so one call shows a request from either side
    // as well as a friendship.
    const auto pending = answer_of(viewer, "GET", "/v1/friends/requests");
    const auto friends = answer_of(viewer, "GET", "/v1/friends")["friends"];
    std::vector<std::string> found;
    // The order of these pairs decides which name is returned when other turns up twice. For
    // example, if other sits in both friends and outgoing, the count check fails and "friend" is
    // still returned.
    for (const auto& [list, members] :
         {std::pair{"friend", friends}, std::pair{"incoming", pending["incoming"]},
          std::pair{"outgoing", pending["outgoing"]}}) {
      for (const auto& person : members) {
        if (person["id"] == other.user_id) {
          found.emplace_back(list);
          // Besides its place in a list, each entry carries a relation field, and the two must
          // agree.
          EXPECT_EQ(person["relation"], list);
        }
      }
    }
    EXPECT_LE(found.size(), 1U) << "listed twice";
    return found.empty() ? "none" : found.front();
  }

  // The relation a search by the other's name answers, or "hidden" when it finds nobody.
  std::string searched_as(const Account& viewer, const std::string& name) {
    // Only the first hit is read, so the query must match the intended user alone. The name goes
    // into the query string unencoded, which is why callers pass plain lowercase names.
    const auto users = answer_of(viewer, "GET", "/v1/users/search?q=" + name)["users"];
    return users.empty() ? "hidden" : users[0]["relation"].get<std::string>();
  }

  // Filled by SetUp with the usernames anna, berk and cem.
  Account a, b, c;
};

// Table-driven. Each case clears every relation among the three accounts, runs its steps, then
// checks both users' lists and both searches against the expected words.
TEST_F(FriendsProtocolTest, RelationsFollowRequestsAnswersRemovalsAndBlocks) {
  using Steps = std::function<void()>;
  // a_sees and b_sees are what listed_as reports for each user toward the other. a_finds_b and
  // b_finds_a are what searched_as reports.
  struct Case {
    std::string name;
    Steps steps;
    std::string a_sees, b_sees;  // in the lists
    std::string a_finds_b, b_finds_a;
  };
  const std::vector<Case> cases{
      {"a request", [this] { request(a, b); }, "outgoing", "incoming", "outgoing", "incoming"},
      {"accepted",
       [this] {
         request(a, b);
         EXPECT_EQ(accept(b, a).status, 200);
       },
       "friend", "friend", "friend", "friend"},
      {"declined",
       [this] {
         request(a, b);
         EXPECT_EQ(act(b, "POST", "/v1/friends/" + a.user_id + "/decline").status, 200);
       },
       "none", "none", "none", "none"},
      {"withdrawn by the sender",
       [this] {
         request(a, b);
         EXPECT_EQ(act(a, "DELETE", "/v1/friends/" + b.user_id).status, 200);
       },
       "none", "none", "none", "none"},
      {"asked both ways: the second waits for the first to be accepted",
       [this] {
         request(a, b);
         // b's request back to a does not create a friendship: it answers that b already holds a's
         // request as incoming, and both sides keep their earlier view.
         const auto second = request(b, a);
         EXPECT_EQ(json::parse(second.body)["relation"], "incoming");
       },
       "outgoing", "incoming", "outgoing", "incoming"},
      {"a friend removed",
       [this] {
         request(a, b);
         accept(b, a);
         EXPECT_EQ(act(b, "DELETE", "/v1/friends/" + a.user_id).status, 200);
       },
       "none", "none", "none", "none"},
      {"a friend blocked",
       [this] {
         request(a, b);
         accept(b, a);
         EXPECT_EQ(block(a, b).status, 200);
       },
       "none", "none", "hidden", "hidden"},
      {"a request ended by the addressee's block",
       [this] {
         // A block by the addressee also removes the pending request, and it hides each user from
         // the other's search.
         request(a, b);
         block(b, a);
       },
       "none", "none", "hidden", "hidden"},
      {"unblocked: neither friendship nor request comes back",
       [this] {
         request(a, b);
         accept(b, a);
         block(a, b);
         // Lifting the block brings back neither the friendship nor the request, so the expected
         // views are all "none".
         EXPECT_EQ(act(a, "DELETE", "/v1/users/" + b.user_id + "/block").status, 200);
       },
       "none", "none", "none", "none"},
  };
  // All cases share the same three accounts, which is why each one first undoes whatever the
  // previous case left.
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    // For each pair this lifts blocks in both directions, then deletes x's request or friendship.
    // Statuses are ignored because there is usually nothing to undo. Every case leaves only a's
    // side of a↔b to undo, and x is a in that pair.
    for (const auto& [x, y] : {std::pair{&a, &b}, std::pair{&a, &c}, std::pair{&b, &c}}) {
      act(*x, "DELETE", "/v1/users/" + y->user_id + "/block");
      act(*y, "DELETE", "/v1/users/" + x->user_id + "/block");
      act(*x, "DELETE", "/v1/friends/" + y->user_id);
    }
    step.steps();
    EXPECT_EQ(listed_as(a, b), step.a_sees);
    EXPECT_EQ(listed_as(b, a), step.b_sees);
    EXPECT_EQ(searched_as(a, "berk"), step.a_finds_b);
    EXPECT_EQ(searched_as(b, "anna"), step.b_finds_a);
  }
}

// Covers the ways a request may name its addressee and the refusals, then who may answer, withdraw
// or block.
TEST_F(FriendsProtocolTest, RequestsNameOnePersonAndOnlyTheAddresseeAnswers) {
  struct Case {
    std::string name;
    json body;
    int status;
    std::string code;
  };
  // A 200 case must resolve to b; a case with an error code must return that code. For example,
  // "user id" sends b's id together with a different username, and the id decides.
  const std::vector<Case> cases{
      {"username in another case, leading blanks kept out by the client",
       {{"username", "BERK"}},
       200,
       ""},
      {"e-mail when the username finds nobody",
       {{"username", "berk@example.com"}, {"email", "berk@example.com"}},
       200,
       ""},
      {"user id", {{"user_id", b.user_id}, {"username", "someone-else"}}, 200, ""},
      {"nobody named", json::object(), 400, "invalid_request"},
      {"only empty names", {{"username", ""}}, 400, "invalid_request"},
      {"no such person", {{"username", "nobody-here"}}, 404, "user_not_found"},
      {"oneself", {{"username", "anna"}}, 400, "own_account"},
      {"a name of the wrong type", {{"username", 12}}, 400, ""},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    // Withdraws the request left by an earlier successful case. Without this, a later case would
    // start with a request already pending.
    act(a, "DELETE", "/v1/friends/" + b.user_id);
    const auto answer = call(a, "POST", "/v1/friends/request", step.body);
    // ASSERT stops the test here, because the body is parsed next; the body is streamed out to aid
    // diagnosis.
    ASSERT_EQ(answer.status, step.status) << answer.body;
    const auto body = json::parse(answer.body);
    if (step.status == 200) {
      EXPECT_EQ(body["relation"], "outgoing");
      EXPECT_EQ(body["user"]["id"], b.user_id);
      EXPECT_EQ(body["user"]["relation"], "outgoing");
    } else if (!step.code.empty()) {
      EXPECT_EQ(body["error"]["code"], step.code);
    }
  }

  // With a's request to b pending, neither a nor a stranger may answer it for b.
  request(a, b);
  // Neither the sender nor a stranger may accept or decline, whichever id is in the path. Each
  // attempt gets 404, the same answer as for no request at all.
  for (const auto* who : {&a, &c}) {
    for (const auto* verb : {"accept", "decline"}) {
      SCOPED_TRACE(verb);
      EXPECT_EQ(act(*who, "POST", "/v1/friends/" + a.user_id + "/" + verb).status, 404);
      EXPECT_EQ(act(*who, "POST", "/v1/friends/" + b.user_id + "/" + verb).status, 404);
    }
  }
  // The refused attempts leave b's incoming request in place.
  EXPECT_EQ(listed_as(b, a), "incoming");
  EXPECT_EQ(act(c, "DELETE", "/v1/friends/" + a.user_id).status, 404);
  // Blocking yourself is a bad request, an unknown id is 404, and lifting a block that does not
  // exist is also 404.
  EXPECT_EQ(block(a, a).status, 400);
  EXPECT_EQ(act(a, "POST", "/v1/users/no-such-user/block").status, 404);
  EXPECT_EQ(act(a, "DELETE", "/v1/users/" + c.user_id + "/block").status, 404);
  // Blocked either way, the request does not go and the person is not revealed.
  block(c, a);
  // A block in either direction gives the same 404 as an unknown user.
  EXPECT_EQ(request(a, c).status, 404);
  EXPECT_EQ(request(c, a).status, 404);
  // Only the blocker lists the block: c sees a, while a's list stays empty.
  EXPECT_EQ(answer_of(c, "GET", "/v1/blocks")["blocks"][0]["id"], a.user_id);
  EXPECT_TRUE(answer_of(a, "GET", "/v1/blocks")["blocks"].empty());
}

// A QR payload carries the owner's name, id and a token. A request made with that token reaches
// the owner until the token is rotated or its 90 seconds pass.
TEST_F(FriendsProtocolTest, ContactCodesAskTheirOwnerUntilRotated) {
  const auto code = answer_of(a, "GET", "/v1/me/qr");
  EXPECT_EQ(code["expires_in"], 90);
  const std::string payload = code["payload"];
  const std::string prefix = "tavu://add?u=anna&id=" + a.user_id + "&t=";
  // rfind with position 0 can only match at the start, so this checks the prefix. The token is
  // everything after it.
  ASSERT_EQ(payload.rfind(prefix, 0), 0U) << payload;
  const auto token = payload.substr(prefix.size());
  // Sends a typed username along with the token, so the test can show that the token decides the
  // addressee.
  const auto by_code = [&](const Account& who, const std::string& t) {
    return call(who, "POST", "/v1/friends/request", {{"qr_token", t}, {"username", "cem"}});
  };

  // Owners cannot use their own code.
  const auto own = by_code(a, token);
  EXPECT_EQ(own.status, 400);
  EXPECT_EQ(json::parse(own.body)["error"]["code"], "own_code");
  const auto sent = by_code(b, token);
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(json::parse(sent.body)["user"]["id"], a.user_id) << "the code outweighs a typed name";
  EXPECT_EQ(listed_as(a, b), "incoming");

  const auto rotated = answer_of(a, "POST", "/v1/me/qr/rotate");
  // Rotating makes the old token fail with 410 code_expired and a readable message.
  const auto stale = by_code(c, token);
  EXPECT_EQ(stale.status, 410);
  EXPECT_EQ(json::parse(stale.body)["error"]["code"], "code_expired");
  EXPECT_FALSE(json::parse(stale.body)["error"]["message"].get<std::string>().empty());
  const std::string fresh = rotated["payload"];
  // The fresh token starts 3 characters after the last "&t=".
  EXPECT_EQ(by_code(c, fresh.substr(fresh.rfind("&t=") + 3)).status, 200);
  EXPECT_EQ(listed_as(a, c), "incoming");
  // 91 seconds is one more than expires_in, so the unrotated fresh token has now expired as well.
  advance_clock(91);
  EXPECT_EQ(by_code(b, fresh.substr(fresh.rfind("&t=") + 3)).status, 410);
}

// Checks the realtime frames that each friends change sends. The two users involved get exactly
// one friend.event each, and c gets nothing.
TEST_F(FriendsProtocolTest, EveryChangeReachesBothSidesAndNoOneElse) {
  Socket as, bs, cs;
  connect(as, a);
  connect(bs, b);
  connect(cs, c);
  const auto only_both = [&] {
    EXPECT_EQ(frames_before_pong(as), std::vector<std::string>{"friend.event"});
    EXPECT_EQ(frames_before_pong(bs), std::vector<std::string>{"friend.event"});
    expect_quiet(cs);
  };
  request(a, b);
  only_both();
  // Repeating a pending request changes nothing, so neither socket gets a frame.
  request(a, b);  // already pending: nothing changed
  expect_quiet(as);
  expect_quiet(bs);
  accept(b, a);
  // Friends follow each other's presence from now on; the accept itself is one event.
  only_both();
  block(b, a);
  only_both();
}

// Presence is readable only between friends, and a block takes it away in both directions.
TEST_F(FriendsProtocolTest, FriendsFollowPresenceAndChatsUntilABlock) {
  const auto presence = [&](const Account& viewer, const Account& subject) {
    return call(viewer, "GET", "/v1/users/" + subject.user_id + "/presence").status;
  };
  // A stranger's presence answers 404, not 403.
  EXPECT_EQ(presence(a, b), 404);
  request(a, b);
  EXPECT_EQ(presence(a, b), 404) << "a pending request shows nothing";
  accept(b, a);
  EXPECT_EQ(presence(a, b), 200);
  EXPECT_EQ(presence(b, a), 200);

  // A friend's chat is no message request, and presence frames go to friends.
  const auto chat = open_direct(a, b);
  // Because a and b are friends, b sees their direct chat as a normal conversation, not as a
  // message request.
  EXPECT_EQ(answer_of(b, "GET", "/v1/conversations/" + chat)["conversation"]["is_request"], false);
  {
    // These sockets close at the end of the scope. b connects first, so a's connection sends b one
    // presence frame.
    Socket bs, as;
    connect(bs, b);
    connect(as, a);
    EXPECT_EQ(frames_before_pong(bs), std::vector<std::string>{"presence"});
  }

  // A block outweighs even a chat both wrote in.
  answer_of(b, "POST", "/v1/conversations/" + chat + "/messages",
            {{"client_id", "hello"}, {"body", "hi"}}, 201);
  block(a, b);
  for (const auto& [viewer, subject] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    EXPECT_EQ(presence(*viewer, *subject), 404);
  }
  Socket bs, as;
  connect(bs, b);
  connect(as, a);
  // After the block, a connecting sends b no presence frame.
  expect_quiet(bs);
}

// After a blocks b, their chat drops out of a's list, and both HTTP and socket traffic in it is
// refused. After the unblock, messages flow again.
TEST_F(FriendsProtocolTest, ABlockStopsEverythingInTheirChatUntilItIsLifted) {
  namespace wire = ::tavu::realtime;
  const auto chat = open_direct(b, a);
  answer_of(b, "POST", "/v1/conversations/" + chat + "/messages",
            {{"client_id", "before"}, {"body", "hi"}}, 201);
  const auto listed = [&](const Account& who) {
    const auto answer = answer_of(who, "GET", "/v1/conversations");
    for (const auto& conversation : answer["conversations"]) {
      if (conversation["id"] == chat) return true;
    }
    return false;
  };
  // Only the blocker loses the chat from the list; b still lists it.
  block(a, b);
  EXPECT_FALSE(listed(a)) << "the blocker's list leaves the chat out";
  EXPECT_TRUE(listed(b));

  Socket as, bs;
  connect(as, a);
  connect(bs, b);
  // The block refuses both users with 403 "blocked", not only the user who was blocked.
  for (const auto* who : {&a, &b}) {
    const auto sent = call(*who, "POST", "/v1/conversations/" + chat + "/messages",
                           {{"client_id", "after-" + who->user_id}, {"body", "hi"}});
    EXPECT_EQ(sent.status, 403) << sent.body;
    EXPECT_EQ(json::parse(sent.body)["error"]["code"], "blocked");
  }
  struct Refused {
    std::string name;
    std::string frame;
  };
  // Each socket frame from b gets a non-retryable "blocked" error, and a receives nothing.
  for (const auto& [name, frame] : std::vector<Refused>{
           {"message", send_frame("after-frame", chat, "hi")},
           {"typing", typing_frame(chat, true)},
           {"read receipt", read_frame(chat, 1)},
       }) {
    SCOPED_TRACE(name);
    bs.send(frame);
    const auto refused = payload_of<wire::Error>(expect(bs, "error"));
    EXPECT_EQ(refused.code(), "blocked");
    EXPECT_FALSE(refused.retryable());
    expect_quiet(as);
  }

  // Lifting the block sends both sockets a frame. Draining those frames lets the expects below see
  // msg.ok and msg.new.
  EXPECT_EQ(act(a, "DELETE", "/v1/users/" + b.user_id + "/block").status, 200);
  (void)frames_before_pong(as);  // the unblock's "friend.event"
  (void)frames_before_pong(bs);
  EXPECT_TRUE(listed(a));
  // Once the block is lifted, a message over the socket gets the sender a msg.ok and the other
  // side a msg.new.
  bs.send(send_frame("after-unblock", chat, "hi again"));
  expect(bs, "msg.ok");
  expect(as, "msg.new");
}

}  // namespace
}  // namespace tavu::service::testing
