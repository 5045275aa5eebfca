/*
 * Tests the ConnectionRegistry on its own, using RecordingLink objects that keep every frame and
 * close call they are given. Sockets are added under a user and device pair with an opening time.
 * Each test builds its own registry, so no state carries over between tests.
 */
#include <gtest/gtest.h>

#include "realtime/connections.h"
#include "support/recording_link.h"

namespace tavu::service::realtime {
namespace {

using testing::RecordingLink;

TEST(ConnectionRegistry, DeliversToEverySocketOfTheUserOnly) {
  ConnectionRegistry registry;
  auto tab = std::make_shared<RecordingLink>();
  auto window = std::make_shared<RecordingLink>();
  auto other = std::make_shared<RecordingLink>();
  registry.add({"u1", "d1"}, tab, 100);
  registry.add({"u1", "d1"}, window, 100);
  registry.add({"u2", "d2"}, other, 100);

  // deliver_to_user returns how many sockets took the frame: u1's tab and window make 2, and u2's
  // socket gets nothing.
  EXPECT_EQ(registry.deliver_to_user("u1", "frame"), 2u);
  EXPECT_EQ(tab->frames, std::vector<std::string>{"frame"});
  EXPECT_EQ(window->frames, std::vector<std::string>{"frame"});
  EXPECT_TRUE(other->frames.empty());

  window.reset();  // a socket that went away without being removed yet is skipped
  // Only tab is left, so the count is 1: releasing the test's last reference is enough for the
  // registry to skip that socket.
  EXPECT_EQ(registry.deliver_to_user("u1", "again"), 1u);
}

TEST(ConnectionRegistry, KeepsStateRoundTripReconnectsAndTheLastCloseReason) {
  ConnectionRegistry registry;
  auto link = std::make_shared<RecordingLink>();
  const auto first = registry.add({"u1", "d1"}, link, 100);
  registry.set_rtt(first, 42);
  EXPECT_EQ(registry.info(first)->rtt_ms, 42);
  EXPECT_EQ(registry.info(first)->reconnects, 0u);
  // After removal, info() has nothing for the id, yet the snapshot still lists the record as
  // closed, with this reason.
  registry.remove(first, "closed by client (1000)");
  EXPECT_FALSE(registry.info(first));

  // Adding the same user and device again counts as a reconnect, so reconnects goes from 0 to 1.
  const auto second = registry.add({"u1", "d1"}, link, 200);
  EXPECT_EQ(registry.info(second)->reconnects, 1u);
  EXPECT_EQ(registry.info(second)->state, "open");

  const auto all = registry.snapshot();
  ASSERT_EQ(all.size(), 2u);
  // The test expects the newer connection first.
  EXPECT_EQ(all[0].id, second);
  EXPECT_EQ(all[1].id, first);
  EXPECT_EQ(all[1].state, "closed");
  EXPECT_EQ(all[1].close_reason, "closed by client (1000)");
  EXPECT_EQ(all[1].rtt_ms, 42);
}

TEST(ConnectionRegistry, ClosingDevicesRemovesAndClosesOnlyTheirSockets) {
  ConnectionRegistry registry;
  auto tab = std::make_shared<RecordingLink>();
  auto window = std::make_shared<RecordingLink>();
  auto phone = std::make_shared<RecordingLink>();
  auto other = std::make_shared<RecordingLink>();
  const auto tab_id = registry.add({"u1", "d1"}, tab, 100);
  const auto window_id = registry.add({"u1", "d1"}, window, 100);
  const auto phone_id = registry.add({"u1", "d2"}, phone, 100);
  registry.add({"u2", "d3"}, other, 100);

  // Device d9 has no sockets and is ignored. Only d1's two sockets are removed, returned in the
  // order they were added, and each link gets one close with 4401 and signed_out.
  const auto removed = registry.close_devices({"d1", "d9"}, 4401, "signed_out");
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[0].id, tab_id);
  EXPECT_EQ(removed[1].id, window_id);
  for (const auto& link : {tab, window}) {
    EXPECT_EQ(link->closes,
              (std::vector<std::pair<std::uint16_t, std::string>>{{4401, "signed_out"}}));
  }
  EXPECT_TRUE(phone->closes.empty());
  EXPECT_TRUE(other->closes.empty());
  EXPECT_FALSE(registry.info(tab_id));
  EXPECT_TRUE(registry.info(phone_id));
  // The socket's own close comes later and finds nothing left to do.
  EXPECT_FALSE(registry.remove(tab_id, "closed by client (4401)"));
  EXPECT_EQ(registry.deliver_to_user("u1", "frame"), 1u);
  // With d1 already emptied, closing it again finds nothing.
  EXPECT_TRUE(registry.close_devices({"d1"}, 4401, "signed_out").empty());
}

TEST(ConnectionRegistry, ASocketsSessionIsDueACheckOncePerInterval) {
  ConnectionRegistry registry;
  auto link = std::make_shared<RecordingLink>();
  const auto id = registry.add({"u1", "d1"}, link, 100);  // checked as it opens
  // Opened at 100 with an interval of 5. At 104 only 4 seconds have passed. At 105 the check is
  // due and the wait restarts, so 109 is early and 200 is due.
  EXPECT_FALSE(registry.session_check_due(id, 104, 5));
  EXPECT_TRUE(registry.session_check_due(id, 105, 5));
  EXPECT_FALSE(registry.session_check_due(id, 109, 5));
  EXPECT_TRUE(registry.session_check_due(id, 200, 5));
  registry.remove(id, "closed by client (1000)");
  // Once removed, the id is never due.
  EXPECT_FALSE(registry.session_check_due(id, 300, 5));
}

}  // namespace
}  // namespace tavu::service::realtime
