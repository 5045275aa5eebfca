// Frames of a feature area reach the area's handler and spend the area's own budget, never the
// messaging budget every other frame shares.
#include <gtest/gtest.h>

#include <memory>

#include "realtime/flood.h"
#include "realtime/frame_codec.h"
#include "realtime/realtime_service.h"
#include "support/recording_link.h"
#include "support/service_fixture.h"

namespace tavu::service::realtime {
namespace {

class FrameAreasTest : public testing::ServiceFixture {
 protected:
  // The type of each frame the service answers one client frame with.
  std::vector<std::string> answer_types(ConnectionId id, std::string_view type) {
    std::vector<std::string> types;
    for (const auto& frame : realtime.receive(id, encode_frame(type, "f")).frames) {
      types.push_back(decode_frame(frame)->envelope.type());
    }
    return types;
  }

  ConversationStore conversations{*database, clock};
  MessageStore messages{*database, clock};
  RateLimiter limiter;
  RealtimeService realtime{*database, clock, *accounts, limiter, conversations, messages, nullptr};
  std::vector<std::string> handled;
};

TEST_F(FrameAreasTest, AnAreaSpendsItsOwnBudgetOrTheSharedOne) {
  struct Case {
    std::string name;
    std::optional<RateLimit> budget;
    std::int64_t frames_before_wait;
    bool shares_messaging_budget;
  };
  const std::vector<Case> cases{
      {"own budget", RateLimit{3, 10}, 3, false},
      {"shared budget", std::nullopt, kFloodLimit.requests, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto prefix = "area" + std::to_string(i) + ".";
    realtime.add_frame_area(
        {prefix, c.budget, [this](const ConnectionInfo&, const DecodedFrame& f) {
           handled.push_back(f.envelope.type());
           return Answer{{encode_frame("handled")}, false};
         }});
    const auto session = sign_up("user" + std::to_string(i));
    const auto id =
        realtime
            .open({session.user.id, session.device_id}, std::make_shared<testing::RecordingLink>())
            .id;
    handled.clear();
    for (std::int64_t n = 0; n < c.frames_before_wait; ++n) {
      EXPECT_EQ(answer_types(id, prefix + "go"), std::vector<std::string>{"handled"});
    }
    EXPECT_EQ(answer_types(id, prefix + "go"), std::vector<std::string>{"flood.wait"});
    EXPECT_EQ(handled.size(), static_cast<std::size_t>(c.frames_before_wait));
    // Frames of no area: refused as unknown while budget is left, else told to wait.
    const auto other = answer_types(id, "other.frame");
    EXPECT_EQ(other, std::vector<std::string>{c.shares_messaging_budget ? "flood.wait" : "error"});
    clock.advance(10);
  }
}

}  // namespace
}  // namespace tavu::service::realtime
