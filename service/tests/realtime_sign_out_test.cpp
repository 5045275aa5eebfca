// Ending a device's session closes its sockets and voids its tickets, however the session ends.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "realtime/frame_codec.h"
#include "realtime/realtime_service.h"
#include "support/recording_link.h"
#include "support/service_fixture.h"

namespace tavu::service::realtime {
namespace {

using testing::RecordingLink;
using Closes = std::vector<std::pair<std::uint16_t, std::string>>;

// The single close that each socket of an ended session should record: code 4401 with the reason
// signed_out.
const Closes kSignedOut{{4401, "signed_out"}};

class SignOutTest : public testing::ServiceFixture {
 protected:
  // The user id and device id pair that sockets and tickets are tied to.
  static Caller caller(const SignIn& session) { return {session.user.id, session.device_id}; }

  SignIn second_device(const std::string& username) {
    // Logging the same user in again from an Android device gives a second session with its own
    // device id.
    auto session =
        accounts->login(username, "correct horse", DeviceInfo{"android", "Android Tavu", {}});
    EXPECT_TRUE(session.ok());
    return *session;
  }

  ConnectionId open(const SignIn& session, const std::shared_ptr<RecordingLink>& link) {
    return realtime.open(caller(session), link).id;
  }

  ConversationStore conversations{*database, clock};
  MessageStore messages{*database, clock};
  RateLimiter limiter;
  RealtimeService realtime{*database, clock, *accounts, limiter, conversations, messages, nullptr};
};

TEST_F(SignOutTest, EndingSessionsClosesThoseDevicesSocketsAndVoidsTheirTickets) {
  using End = std::function<void(const SignIn& laptop, const std::string& email)>;
  struct Case {
    std::string name;
    End end;
    bool laptop_ended;
    bool phone_ended;
  };
  // Logging out the laptop ends only the laptop, a password reset ends both devices, and a refresh
  // token that was never issued ends neither.
  const std::vector<Case> cases{
      {"logout of the laptop",
       [&](const SignIn& laptop, const std::string&) { accounts->logout(laptop.refresh_token); },
       true, false},
      {"password reset",
       [&](const SignIn&, const std::string& email) {
         ASSERT_TRUE(accounts->send_recovery_code(email).ok());
         const auto code = mailbox.messages_to(email).back().code;
         ASSERT_TRUE(accounts->reset_password(email, code, "new password").ok());
       },
       true, true},
      {"logout with an unknown token",
       [&](const SignIn&, const std::string&) { accounts->logout("never-issued"); }, false, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // A new user for each case keeps the sessions of earlier cases apart.
    const auto username = "user" + std::to_string(i);
    const auto laptop = sign_up(username);
    const auto phone = second_device(username);
    auto laptop_tab = std::make_shared<RecordingLink>();
    auto laptop_window = std::make_shared<RecordingLink>();
    auto phone_link = std::make_shared<RecordingLink>();
    open(laptop, laptop_tab);
    open(laptop, laptop_window);
    open(phone, phone_link);
    // Tickets are issued before the session ends, so the test can see whether ending it voided
    // them.
    const auto laptop_ticket = realtime.tickets().issue(caller(laptop));
    const auto phone_ticket = realtime.tickets().issue(caller(phone));

    c.end(laptop, username + "@example.com");

    EXPECT_EQ(laptop_tab->closes, c.laptop_ended ? kSignedOut : Closes{});
    EXPECT_EQ(laptop_window->closes, c.laptop_ended ? kSignedOut : Closes{});
    EXPECT_EQ(phone_link->closes, c.phone_ended ? kSignedOut : Closes{});
    // A voided ticket redeems to nothing, while one that is still valid redeems.
    EXPECT_EQ(realtime.tickets().redeem(laptop_ticket).has_value(), !c.laptop_ended);
    EXPECT_EQ(realtime.tickets().redeem(phone_ticket).has_value(), !c.phone_ended);
    // The closed sockets no longer count the user as online.
    EXPECT_EQ(realtime.presence_of(laptop.user.id).online, !(c.laptop_ended && c.phone_ended));
  }
}

TEST_F(SignOutTest, AFrameForASessionEndedOutOfSightIsNotActedOn) {
  const auto laptop = sign_up("alice");
  auto link = std::make_shared<RecordingLink>();
  const auto id = open(laptop, link);
  const auto ping = encode_frame("ping", "p-1");
  // The session was still valid when the socket opened, so the ping gets its pong.
  ASSERT_EQ(realtime.receive(id, ping).frames.size(), 1u);  // the pong

  {
    // Another process (or an expiry) removes the session; no hook tells this service.
    Transaction tx(*database);
    // Deleting the device's rows straight from the table ends the session without the service
    // being told.
    tx.prepare("DELETE FROM device_tokens WHERE device_id = ?1").bind(1, laptop.device_id).run();
    tx.commit();
  }
  // After kSessionRecheckSeconds the socket is due for a recheck. The next frame then finds the
  // session gone: no answer is sent, and the socket is closed once with 4401.
  clock.advance(RealtimeService::kSessionRecheckSeconds);
  EXPECT_TRUE(realtime.receive(id, ping).frames.empty());
  EXPECT_EQ(link->closes, kSignedOut);
  // A later frame is still not answered and does not close the socket a second time.
  EXPECT_TRUE(realtime.receive(id, ping).frames.empty());
  EXPECT_EQ(link->closes.size(), 1u);
}

TEST_F(SignOutTest, ASocketOpeningAfterItsSessionEndedIsClosedAtOnce) {
  const auto laptop = sign_up("bob");
  accounts->logout(laptop.refresh_token);
  // A ticket redeemed just before the logout opens the socket just after it.
  auto link = std::make_shared<RecordingLink>();
  // The check made as the socket opens already finds no session. The socket is closed at once and
  // never counts the user as online.
  open(laptop, link);
  EXPECT_EQ(link->closes, kSignedOut);
  EXPECT_FALSE(realtime.presence_of(laptop.user.id).online);
}

}  // namespace
}  // namespace tavu::service::realtime
