// A device whose session ends loses its sockets at once, as signed out, and its tickets.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "store/database.h"
#include "support/protocol_fixture.h"

namespace tavu::service::testing {
namespace {

using nlohmann::json;

// Close code the service sends on a socket whose session has ended; each case checks for it.
constexpr int kSignedOut = 4401;

class SignOutProtocolTest : public ProtocolTest {
 protected:
  // Runs the recovery flow through the test mailbox: the code comes from the newest message to
  // that address, and the new password is another horse. An ASSERT failure here only returns from
  // this helper.
  void reset_password(const std::string& email) {
    const json address{{"email", email}};
    ASSERT_EQ(http_request(port, "POST", "/v1/auth/password/recovery/send", address.dump()).status,
              200);
    const auto mail = http_request(port, "GET", "/__test/mailbox?to=" + email);
    ASSERT_EQ(mail.status, 200) << mail.body;
    const json reset{{"email", email},
                     {"code", json::parse(mail.body)["messages"].back()["code"]},
                     {"password", "another horse"}};
    const auto answer =
        http_request(port, "POST", "/v1/auth/password/recovery/reset", reset.dump());
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  // What another process could do: the device's tokens go without this service being told.
  void remove_tokens_beside_the_service(const std::string& device_id) {
    // Opens the service's database file directly and deletes the rows in its own transaction, so
    // the running service learns of it only when it looks again.
    Database database(data.path() / "tavu.db");
    Transaction tx(database);
    tx.prepare("DELETE FROM device_tokens WHERE device_id = ?1").bind(1, device_id).run();
    tx.commit();
  }
};

// Each case signs up a user on a laptop and a phone, plus a partner in a direct chat, connects all
// three, then ends the laptop's session its own way. The laptop must be closed with kSignedOut
// instead of getting its message accepted. The partner must see no new message, and the laptop's
// earlier ticket must be refused. The phone is closed too only where phone_ended is set.
TEST_F(SignOutProtocolTest, EndedSessionsLoseTheirSocketsAndTicketsAndNothingTheySendCounts) {
  using End = std::function<void(const Account& laptop, const std::string& email)>;
  struct Case {
    std::string name;
    End end;
    bool phone_ended;
  };
  // The lambdas hold it by reference, so it is set before each case ends and names that case's
  // phone.
  Account phone_of_case;  // the second device, signed in for each case before it ends
  const std::vector<Case> cases{
      {"logout of the laptop",
       [&](const Account& laptop, const std::string&) {
         const json body{{"refresh_token", laptop.refresh_token}};
         ASSERT_EQ(http_request(port, "POST", "/v1/auth/logout", body.dump()).status, 200);
       },
       false},
      {"password reset", [&](const Account&, const std::string& email) { reset_password(email); },
       true},
      {"password changed on the phone",
       [&](const Account&, const std::string&) {
         const json body{{"current_password", "correct horse"}, {"new_password", "another horse"}};
         EXPECT_EQ(answer_of(phone_of_case, "POST", "/v1/me/password", body)["signed_out_devices"],
                   1);
       },
       false},
      {"tokens removed beside the service",
       [&](const Account& laptop, const std::string&) {
         remove_tokens_beside_the_service(laptop.device_id);
         advance_clock(5);  // the service looks again at most this often
       },
       false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // All cases share one service, so each iteration uses fresh usernames.
    const auto username = "user" + std::to_string(i);
    const auto laptop = sign_up(port, username);
    const auto phone = sign_in(port, username);
    phone_of_case = phone;
    const auto bob = sign_up(port, "bob" + std::to_string(i));
    const auto chat = open_direct(bob, laptop);
    Socket laptops, phones, bobs;
    connect(laptops, laptop);
    connect(phones, phone);
    connect(bobs, bob);
    // Drains the presence frames from the connects, so later reads see only what the ending
    // causes.
    for (auto* socket : {&laptops, &phones, &bobs}) frames_before_pong(*socket);  // presence
    // Tickets are taken while both sessions are live; afterwards, only tickets of ended sessions
    // may be refused.
    const auto laptop_ticket = ticket_for(port, laptop);
    const auto phone_ticket = ticket_for(port, phone);

    c.end(laptop, username + "@example.com");
    laptops.send(send_frame("after-end", chat, "sent after the end"));
    EXPECT_FALSE(laptops.next());  // no "msg.ok": the close comes instead
    EXPECT_EQ(laptops.close_code(), kSignedOut);
    if (c.phone_ended) {
      EXPECT_FALSE(phones.next());
      EXPECT_EQ(phones.close_code(), kSignedOut);
    } else {
      EXPECT_TRUE(frames_before_pong(phones).empty());
    }
    for (const auto& type : frames_before_pong(bobs)) EXPECT_NE(type, "msg.new");
    EXPECT_TRUE(
        answer_of(bob, "GET", "/v1/conversations/" + chat + "/messages")["messages"].empty());

    EXPECT_EQ(upgrade_status(port, "/v1/ws?ticket=" + laptop_ticket, "tavu.pb"), 401);
    if (c.phone_ended) {
      EXPECT_EQ(upgrade_status(port, "/v1/ws?ticket=" + phone_ticket, "tavu.pb"), 401);
    } else {
      Socket again;
      EXPECT_EQ(again.open(port, "/v1/ws?ticket=" + phone_ticket, {"tavu.pb"}), 101);
    }
  }
}

}  // namespace
}  // namespace tavu::service::testing
