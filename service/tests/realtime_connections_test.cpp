#include <gtest/gtest.h>

#include "realtime/connections.h"

namespace tavu::service::realtime {
namespace {

class RecordingLink final : public Link {
 public:
  void send(std::string frame) override { frames.push_back(std::move(frame)); }
  std::vector<std::string> frames;
};

TEST(ConnectionRegistry, DeliversToEverySocketOfTheUserOnly) {
  ConnectionRegistry registry;
  auto tab = std::make_shared<RecordingLink>();
  auto window = std::make_shared<RecordingLink>();
  auto other = std::make_shared<RecordingLink>();
  registry.add({"u1", "d1"}, tab, 100);
  registry.add({"u1", "d1"}, window, 100);
  registry.add({"u2", "d2"}, other, 100);

  EXPECT_EQ(registry.deliver_to_user("u1", "frame"), 2u);
  EXPECT_EQ(tab->frames, std::vector<std::string>{"frame"});
  EXPECT_EQ(window->frames, std::vector<std::string>{"frame"});
  EXPECT_TRUE(other->frames.empty());

  window.reset();  // a socket that went away without being removed yet is skipped
  EXPECT_EQ(registry.deliver_to_user("u1", "again"), 1u);
}

TEST(ConnectionRegistry, KeepsStateRoundTripReconnectsAndTheLastCloseReason) {
  ConnectionRegistry registry;
  auto link = std::make_shared<RecordingLink>();
  const auto first = registry.add({"u1", "d1"}, link, 100);
  registry.set_rtt(first, 42);
  EXPECT_EQ(registry.info(first)->rtt_ms, 42);
  EXPECT_EQ(registry.info(first)->reconnects, 0u);
  registry.remove(first, "closed by client (1000)");
  EXPECT_FALSE(registry.info(first));

  const auto second = registry.add({"u1", "d1"}, link, 200);
  EXPECT_EQ(registry.info(second)->reconnects, 1u);
  EXPECT_EQ(registry.info(second)->state, "open");

  const auto all = registry.snapshot();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, second);
  EXPECT_EQ(all[1].id, first);
  EXPECT_EQ(all[1].state, "closed");
  EXPECT_EQ(all[1].close_reason, "closed by client (1000)");
  EXPECT_EQ(all[1].rtt_ms, 42);
}

}  // namespace
}  // namespace tavu::service::realtime
