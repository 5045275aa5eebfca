// Last-seen times outlive a restart of the service.
#include "realtime/presence.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/service_fixture.h"

namespace tavu::service::realtime {
namespace {

class PresenceTest : public testing::ServiceFixture {
 protected:
  PresenceTest() : alice(sign_up("alice")), bob(sign_up("bob")), carol(sign_up("carol")) {}

  SignIn alice, bob, carol;
};

TEST_F(PresenceTest, TheLastSocketsCloseIsStoredAndReadBackAfterARestart) {
  auto tracker = std::make_unique<PresenceTracker>(*database);
  // Alice: two sockets, the second close is the last one.
  EXPECT_TRUE(tracker->opened(alice.user.id));
  EXPECT_FALSE(tracker->opened(alice.user.id));
  EXPECT_FALSE(tracker->closed(alice.user.id, 1000));
  EXPECT_TRUE(tracker->closed(alice.user.id, 2000));
  // Bob: seen at 3000, then online again when the service stops.
  tracker->opened(bob.user.id);
  tracker->closed(bob.user.id, 3000);
  tracker->opened(bob.user.id);

  tracker.reset();
  reopen();
  tracker = std::make_unique<PresenceTracker>(*database);

  struct Case {
    const char* name;
    std::string user_id;
    std::optional<std::int64_t> last_seen;
  };
  const std::vector<Case> cases{
      {"closed two sockets", alice.user.id, 2000},
      {"online at the restart", bob.user.id, 3000},
      {"never connected", carol.user.id, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto state = tracker->state(c.user_id);
    EXPECT_FALSE(state.online) << c.name;
    EXPECT_EQ(state.last_seen, c.last_seen) << c.name;
  }

  // A close after the restart replaces the stored time.
  tracker->opened(alice.user.id);
  EXPECT_TRUE(tracker->state(alice.user.id).online);
  tracker->closed(alice.user.id, 5000);
  tracker.reset();
  reopen();
  EXPECT_EQ(PresenceTracker(*database).state(alice.user.id).last_seen, 5000);
}

}  // namespace
}  // namespace tavu::service::realtime
