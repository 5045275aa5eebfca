// Limits a stranger or a careless client meets: bundle fetches, the shared flood budget, groups.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "support/bundle_maker.h"
#include "support/protocol_fixture.h"

namespace tavu::service::testing {
namespace {

using nlohmann::json;
namespace wire = ::tavu::realtime;

class LimitsProtocolTest : public ProtocolTest {
 protected:
  // A refusal must be status 429 with code rate_limited and a retry_after from 1 up to the given
  // number of seconds.
  static void expect_rate_limited(const HttpAnswer& answer, int longest) {
    ASSERT_EQ(answer.status, 429) << answer.body;
    const auto error = json::parse(answer.body)["error"];
    EXPECT_EQ(error["code"], "rate_limited");
    EXPECT_GE(error["retry_after"].get<int>(), 1);
    EXPECT_LE(error["retry_after"].get<int>(), longest);
  }

  // Over the socket, the flood refusal is a flood.wait frame whose retry_after is from 1 to 10
  // seconds.
  static void expect_flood_wait(Socket& socket) {
    const auto wait = payload_of<wire::FloodWait>(expect(socket, "flood.wait"));
    EXPECT_GE(wait.retry_after(), 1u);
    EXPECT_LE(wait.retry_after(), 10u);
  }

  std::int64_t prekeys_left(const Account& owner) {
    return answer_of(owner, "GET", "/v1/keys/status")["one_time_remaining"];
  }
};

TEST_F(LimitsProtocolTest, StrangersCannotDrainAUsersOneTimePrekeys) {
  const auto owner = sign_up(port, "owner");
  BundleMaker maker;
  ASSERT_EQ(answer_of(owner, "PUT", "/v1/keys", maker.bundle(100, 100))["one_time_remaining"], 100);
  std::vector<Account> strangers;
  for (int i = 0; i < 5; ++i) strangers.push_back(sign_up(port, "stranger" + std::to_string(i)));

  // Both routes count alike; each fetch that is answered hands out one prekey.
  struct Step {
    const char* why;
    std::size_t stranger;
    int fetches;
    int status;
  };
  // Trace: stranger 0 gets 6 fetches, then is refused, which is the per-pair limit. Strangers 1, 2
  // and 3 add 6+6+2, so 20 are answered in all, and from then on anyone is refused, which is the
  // per-target limit.
  const std::vector<Step> steps{
      {"one stranger's first fetches", 0, 6, 200},
      {"the same stranger again: the pair's limit", 0, 3, 429},
      {"other strangers", 1, 6, 200},
      {"", 2, 6, 200},
      {"", 3, 2, 200},
      {"every requester together: the target's limit", 3, 2, 429},
      {"", 4, 1, 429},
  };
  const auto path = "/v1/keys/" + owner.user_id;
  for (const auto& step : steps) {
    for (int i = 0; i < step.fetches; ++i) {
      // Alternates between the single-bundle and device-list routes to show that both count
      // against the same limits.
      const auto answer =
          call(strangers[step.stranger], "GET", i % 2 == 0 ? path : path + "/devices");
      SCOPED_TRACE(std::string(step.why) + " " + std::to_string(step.stranger));
      if (step.status == 429) {
        expect_rate_limited(answer, 600);
      } else {
        EXPECT_EQ(answer.status, 200) << answer.body;
      }
    }
  }
  // Twenty answered fetches took 20 of the 100 prekeys.
  EXPECT_EQ(prekeys_left(owner), 80);  // nothing was handed out with a refusal

  // The owner's own devices are not limited.
  EXPECT_EQ(call(owner, "GET", path).status, 200);
  EXPECT_EQ(prekeys_left(owner), 79);

  // After 600 seconds the window has passed and the last stranger is answered again.
  advance_clock(600);
  EXPECT_EQ(call(strangers[4], "GET", path).status, 200);
}

TEST_F(LimitsProtocolTest, ARequesterFetchesOnlySoManyBundlesOfAnyone) {
  const auto collector = sign_up(port, "collector");
  // Users without keys answer 404, but every fetch counts.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(call(collector, "GET", "/v1/keys/nobody" + std::to_string(i)).status, 404) << i;
  }
  expect_rate_limited(call(collector, "GET", "/v1/keys/nobody100/devices"), 600);
}

TEST_F(LimitsProtocolTest, RestSendsFramesAndUnreadableFramesShareOneFloodBudget) {
  using Spend =
      std::function<void(const Account& who, Socket& socket, const std::string& chat, int count)>;
  struct Way {
    std::string name;
    Spend spend;
  };
  // Three ways of spending the same per-user budget: REST posts, socket message frames and frames
  // that cannot be read.
  const std::vector<Way> ways{
      {"REST sends",
       [&](const Account& who, Socket& socket, const std::string& chat, int count) {
         for (int i = 0; i < count; ++i) {
           const json message{{"client_id", "rest-" + std::to_string(i)}, {"body", "hi"}};
           ASSERT_EQ(call(who, "POST", "/v1/conversations/" + chat + "/messages", message).status,
                     201);
           expect(socket, "msg.new");
         }
       }},
      {"message frames",
       [&](const Account&, Socket& socket, const std::string& chat, int count) {
         for (int i = 0; i < count; ++i) {
           socket.send(send_frame("ws-" + std::to_string(i), chat, "hi"));
           expect(socket, "msg.ok");
           expect(socket, "msg.new");
         }
       }},
      {"unreadable frames",
       [&](const Account&, Socket& socket, const std::string&, int count) {
         for (int i = 0; i < count; ++i) {
           socket.send(std::string("\x08\x01\x12\x40", 4));  // a type longer than the frame
           EXPECT_EQ(payload_of<wire::Error>(expect(socket, "error")).code(), "bad_frame");
         }
       }},
  };
  const auto bystander = sign_up(port, "bystander");
  for (std::size_t i = 0; i < ways.size(); ++i) {
    SCOPED_TRACE(ways[i].name);
    const auto sender = sign_up(port, "sender" + std::to_string(i));
    const auto chat = answer_of(sender, "POST", "/v1/conversations/saved")["conversation"]["id"]
                          .get<std::string>();
    const auto target = "/v1/conversations/" + chat + "/messages";
    Socket socket;
    connect(socket, sender);
    // Spends 60 units, which the checks below expect to reach the budget, so the next message by
    // any route is refused.
    ways[i].spend(sender, socket, chat, 60);

    // Over the budget whichever way the next message comes; pings still pass.
    socket.send(send_frame("over-ws", chat, "hi"));
    expect_flood_wait(socket);
    socket.send(std::string("\x08\x01\x12\x40", 4));
    expect_flood_wait(socket);
    expect_rate_limited(call(sender, "POST", target, {{"client_id", "over-rest"}, {"body", "x"}}),
                        10);
    // After the refusals nothing else reaches the socket, so no message was delivered.
    expect_quiet(socket);
    // Another user's budget is their own.
    const auto own = answer_of(bystander, "POST", "/v1/conversations/saved")["conversation"]["id"]
                         .get<std::string>();
    EXPECT_EQ(call(bystander, "POST", "/v1/conversations/" + own + "/messages",
                   {{"client_id", "bystander-" + std::to_string(i)}, {"body", "x"}})
                  .status,
              201);

    // Ten seconds later the budget has come back and a REST send succeeds.
    advance_clock(10);
    EXPECT_EQ(call(sender, "POST", target, {{"client_id", "later"}, {"body", "x"}}).status, 201);
  }
}

TEST_F(LimitsProtocolTest, GroupCreationIsLimitedPerUser) {
  const auto maker = sign_up(port, "maker");
  const auto other = sign_up(port, "other");
  const json group{{"title", "Group"}, {"user_ids", {other.user_id}}};
  // Twenty groups are allowed within the hour, the next is refused for up to 3600 seconds, and
  // another user's creations are not affected.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(call(maker, "POST", "/v1/conversations/group", group).status, 201) << i;
  }
  expect_rate_limited(call(maker, "POST", "/v1/conversations/group", group), 3600);
  EXPECT_EQ(call(other, "POST", "/v1/conversations/group",
                 {{"title", "Mine"}, {"user_ids", {maker.user_id}}})
                .status,
            201);
  advance_clock(3600);
  // A new session is needed because the clock moved past the first token's lifetime.
  const auto signed_in_again = sign_in(port, "maker");  // the first token has expired meanwhile
  EXPECT_EQ(call(signed_in_again, "POST", "/v1/conversations/group", group).status, 201);
}

}  // namespace
}  // namespace tavu::service::testing
