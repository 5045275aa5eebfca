// Drives the real tavu-service binary's realtime socket on loopback.
#include <gtest/gtest.h>
#include <sodium.h>

#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "realtime/frame_codec.h"
#include "support/realtime_client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "util/encoding.h"

namespace tavu::service::testing {
namespace {

namespace websocket = boost::beast::websocket;
using nlohmann::json;
using realtime::decode_frame;
using realtime::DecodedFrame;
using realtime::encode_frame;

// The service answers with a pong carrying the same id, which is how the tests match an answer to
// its ping.
std::string ping(const std::string& id) { return encode_frame("ping", id); }

// A typing frame with no id. These tests get an error frame back for it, but each one still counts
// against the sender's flood limit.
std::string typing_frame() {
  ::tavu::realtime::Typing typing;
  typing.set_conversation_id("c1");
  typing.set_on(true);
  return encode_frame("typing", {}, &typing);
}

class RealtimeProtocolTest : public ::testing::Test {
 protected:
  // Members start in declaration order: the temporary directory exists before the service process
  // starts on it, and the port is read from the running service.
  TempDir data;
  ServiceProcess service{data.path()};
  unsigned short port = service.port();

  // Opens with a fresh ticket and reads the greeting.
  void connect(Socket& socket, const Account& account) {
    // 101 means the websocket upgrade succeeded. Only tavu.pb is offered, and it must be the
    // subprotocol chosen.
    ASSERT_EQ(socket.open(port, "/v1/ws?ticket=" + ticket_for(port, account), {"tavu.pb"}), 101);
    EXPECT_EQ(socket.subprotocol(), "tavu.pb");
    // The first frame on a new socket must be hello.ok naming the signed-in user.
    const auto hello = socket.next();
    ASSERT_TRUE(hello);
    ASSERT_EQ(hello->envelope.type(), "hello.ok");
    EXPECT_EQ(payload_of<::tavu::realtime::HelloOk>(*hello).user_id(), account.user_id);
  }

  // Moves the service's clock through a test-only endpoint; the tests use it to age tickets and to
  // open the flood window.
  void advance_clock(int seconds) {
    const auto moved =
        http_request(port, "POST", "/__test/clock", json{{"advance_sec", seconds}}.dump());
    ASSERT_EQ(moved.status, 200) << moved.body;
  }
};

TEST_F(RealtimeProtocolTest, TwoClientsGreetAndAnswerPingsOnTheirOwnSockets) {
  const auto alice = sign_up(port, "alice");
  const auto bob = sign_up(port, "bob");
  Socket alice_socket, bob_socket;
  connect(alice_socket, alice);
  connect(bob_socket, bob);

  // Both pings are sent before either answer is read. Each pong arriving on its own socket with
  // its own id shows the answers are not crossed.
  bob_socket.send(ping("p-bob"));
  alice_socket.send(ping("p-alice"));
  for (auto [socket, id] : {std::pair{&alice_socket, "p-alice"}, {&bob_socket, "p-bob"}}) {
    const auto pong = socket->next();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->envelope.type(), "pong");
    EXPECT_EQ(pong->envelope.id(), id);
  }
}

TEST_F(RealtimeProtocolTest, AnErrorFrameNamesTheFailedFrameAndIsNotRetryable) {
  Socket socket;
  connect(socket, sign_up(port, "carol"));
  // An unknown type gets an error frame with the failed frame's id and the code unknown_type, and
  // with retryable left unset.
  socket.send(encode_frame("no.such.type", "f-1"));
  const auto error = socket.next();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->envelope.type(), "error");
  EXPECT_EQ(error->envelope.id(), "f-1");
  const auto payload = payload_of<::tavu::realtime::Error>(*error);
  EXPECT_EQ(payload.code(), "unknown_type");
  EXPECT_FALSE(payload.has_retryable());

  socket.send(std::string("\x08\x01\x12\x40", 4));  // a type longer than the frame
  const auto unreadable = socket.next();
  ASSERT_TRUE(unreadable);
  // An unreadable frame is answered with bad_frame instead of closing the socket.
  EXPECT_EQ(payload_of<::tavu::realtime::Error>(*unreadable).code(), "bad_frame");
}

TEST_F(RealtimeProtocolTest, ATicketOpensOneSocketOnceAndOnlyWhileFresh) {
  const auto dave = sign_up(port, "dave");
  const auto ticket = ticket_for(port, dave);
  Socket first;
  EXPECT_EQ(first.open(port, "/v1/ws?ticket=" + ticket, {"tavu.pb"}), 101);
  // A ticket opens one socket only; a second upgrade with it is refused with 401.
  EXPECT_EQ(upgrade_status(port, "/v1/ws?ticket=" + ticket, "tavu.pb"), 401);

  const auto old_ticket = ticket_for(port, dave);
  // A ticket 61 seconds old is refused, and so is one the service never issued.
  advance_clock(61);
  EXPECT_EQ(upgrade_status(port, "/v1/ws?ticket=" + old_ticket, "tavu.pb"), 401);
  EXPECT_EQ(upgrade_status(port, "/v1/ws?ticket=made-up", "tavu.pb"), 401);
  // A new ticket still opens.
  Socket fresh;
  EXPECT_EQ(fresh.open(port, "/v1/ws?ticket=" + ticket_for(port, dave), {"tavu.pb"}), 101);
}

TEST_F(RealtimeProtocolTest, TheTokenSubprotocolOpensButIsNeverEchoed) {
  const auto erin = sign_up(port, "erin");
  Socket by_token;
  // An access token can be offered as a second subprotocol, "tavu.jwt." plus the token. The
  // service answers with tavu.pb only, so the token is not sent back.
  EXPECT_EQ(by_token.open(port, "/v1/ws", {"tavu.pb", "tavu.jwt." + erin.access_token}), 101);
  EXPECT_EQ(by_token.subprotocol(), "tavu.pb");
  EXPECT_EQ(upgrade_status(port, "/v1/ws", "tavu.pb, tavu.jwt.not-a-token"), 401);
  EXPECT_EQ(upgrade_status(port, "/v1/ws", "tavu.pb"), 401);
  // A failed ticket is final even with a valid token beside it.
  EXPECT_EQ(upgrade_status(port, "/v1/ws?ticket=made-up", "tavu.pb, tavu.jwt." + erin.access_token),
            401);
}

TEST_F(RealtimeProtocolTest, FloodLimitCoversAllSocketsOfAUserAndLiftsWithTheWindow) {
  const auto frank = sign_up(port, "frank");
  const auto grace = sign_up(port, "grace");
  Socket frank_tab, frank_window, grace_socket;
  connect(frank_tab, frank);
  connect(frank_window, frank);  // a second socket of the same device
  connect(grace_socket, grace);

  // The limit is per user: frames from both of frank's sockets count together.
  for (int i = 0; i < 60; ++i) {
    // Frames alternate between frank's two sockets, 60 in all, each answered with error. Together
    // they use up frank's budget, so the 61st frame is told to wait.
    auto& socket = i % 2 == 0 ? frank_tab : frank_window;
    socket.send(typing_frame());
    const auto answer = socket.next();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->envelope.type(), "error") << "frame " << i;
  }
  frank_tab.send(typing_frame());
  const auto wait = frank_tab.next();
  ASSERT_TRUE(wait);
  ASSERT_EQ(wait->envelope.type(), "flood.wait");
  // retry_after is in seconds and must fall between 1 and 10.
  const auto retry_after = payload_of<::tavu::realtime::FloodWait>(*wait).retry_after();
  EXPECT_GE(retry_after, 1u);
  EXPECT_LE(retry_after, 10u);

  // Pings still pass, and other users are untouched.
  frank_window.send(ping("p-1"));
  // Pings are not held back by the limit, and grace's frames below are answered as usual.
  ASSERT_EQ(frank_window.next()->envelope.type(), "pong");
  grace_socket.send(typing_frame());
  ASSERT_EQ(grace_socket.next()->envelope.type(), "error");

  // Advancing by exactly retry_after is enough for the next frame to pass the limit again.
  advance_clock(static_cast<int>(retry_after));
  frank_tab.send(typing_frame());
  const auto after = frank_tab.next();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->envelope.type(), "error");
}

TEST_F(RealtimeProtocolTest, AFrameOverTheSizeLimitClosesTheSocket) {
  Socket socket;
  connect(socket, sign_up(port, "heidi"));
  // A 300 KiB frame is over the size limit. The service closes the socket with too_big, and no
  // answer can be read.
  socket.send(std::string(300 * 1024, 'x'));
  EXPECT_FALSE(socket.next());
  EXPECT_EQ(socket.close_code(), static_cast<int>(websocket::close_code::too_big));
}

}  // namespace
}  // namespace tavu::service::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest removes gtest's own flags first, so exactly one argument, the service binary's
  // path, must be left. A failing sodium_init also ends the run with code 2.
  if (argc != 2 || sodium_init() < 0) {
    std::fprintf(stderr, "usage: tavu_service_realtime_tests PATH/TO/tavu-service\n");
    return 2;
  }
  // The path is set before any test starts a ServiceProcess.
  tavu::service::testing::ServiceProcess::set_binary(argv[1]);
  return RUN_ALL_TESTS();
}
