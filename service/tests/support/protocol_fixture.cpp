/*
 * Encodes client frames and backs the ProtocolTest helpers. HTTP calls carry the account's bearer
 * token. connect fetches a ticket, upgrades with the tavu.pb subprotocol and expects hello.ok
 * first. frames_until_pong drains a socket by sending a ping and reading up to its pong.
 */
#include "support/protocol_fixture.h"

namespace tavu::service::testing {

// The frame id is the client id.
std::string send_frame(const std::string& client_id, const std::string& conversation,
                       const std::string& body, const std::string& kind,
                       const std::string& ciphertext) {
  ::tavu::realtime::MsgSend send;
  send.set_conversation_id(conversation);
  send.set_kind(kind);
  send.set_body(body);
  send.set_ciphertext(ciphertext);
  return realtime::encode_frame("msg.send", client_id, &send);
}

std::string read_frame(const std::string& conversation, std::uint64_t seq) {
  ::tavu::realtime::MsgRead read;
  read.set_conversation_id(conversation);
  read.set_seq(seq);
  // The id is r- followed by the seq, for example r-12.
  return realtime::encode_frame("msg.read", "r-" + std::to_string(seq), &read);
}

std::string typing_frame(const std::string& conversation, bool on) {
  ::tavu::realtime::Typing typing;
  typing.set_conversation_id(conversation);
  // on is set only when true; an off frame leaves it unset.
  if (on) typing.set_on(true);
  return realtime::encode_frame("typing", {}, &typing);
}

HttpAnswer ProtocolTest::call(const Account& who, const std::string& method,
                              const std::string& target, const json& body) {
  // A null body is sent as an empty body.
  return http_request(port, method, target, body.is_null() ? "" : body.dump(),
                      {{"Authorization", "Bearer " + who.access_token}});
}

nlohmann::json ProtocolTest::answer_of(const Account& who, const std::string& method,
                                       const std::string& target, const json& body, int status) {
  const auto answer = call(who, method, target, body);
  EXPECT_EQ(answer.status, status) << method << " " << target << ": " << answer.body;
  // A status mismatch is recorded, but the answer is still returned. Parsing doesn't throw, so a
  // body that isn't JSON comes back as a discarded value.
  return json::parse(answer.body, nullptr, false);
}

std::string ProtocolTest::open_direct(const Account& from, const Account& to, bool secret) {
  const auto answer =
      call(from, "POST", "/v1/conversations/direct", {{"user_id", to.user_id}, {"secret", secret}});
  EXPECT_EQ(answer.status, 201) << answer.body;
  return json::parse(answer.body)["conversation"]["id"];
}

// A new ticket is fetched for every connect; an ASSERT failure returns only from this helper.
void ProtocolTest::connect(Socket& socket, const Account& account) {
  ASSERT_EQ(socket.open(port, "/v1/ws?ticket=" + ticket_for(port, account), {"tavu.pb"}), 101);
  const auto hello = socket.next();
  ASSERT_TRUE(hello);
  ASSERT_EQ(hello->envelope.type(), "hello.ok");
}

realtime::DecodedFrame ProtocolTest::expect(Socket& socket, const std::string& type) {
  auto frame = socket.next();
  if (!frame) {
    ADD_FAILURE() << "no frame, expected " << type;
    // Returns an empty frame after recording the failure, so callers keep running.
    return {};
  }
  EXPECT_EQ(frame->envelope.type(), type);
  return std::move(*frame);
}

// The ping's id is quiet, so only its own pong ends the read, and other pongs are kept as frames.
// If the socket ends first, the frames read so far are returned after a failure is recorded.
std::vector<realtime::DecodedFrame> ProtocolTest::frames_until_pong(Socket& socket) {
  socket.send(realtime::encode_frame("ping", "quiet"));
  std::vector<realtime::DecodedFrame> frames;
  while (auto frame = socket.next()) {
    if (frame->envelope.type() == "pong" && frame->envelope.id() == "quiet") return frames;
    frames.push_back(std::move(*frame));
  }
  ADD_FAILURE() << "no answer to the ping";
  return frames;
}

std::vector<std::string> ProtocolTest::frames_before_pong(Socket& socket) {
  std::vector<std::string> types;
  for (const auto& frame : frames_until_pong(socket)) types.push_back(frame.envelope.type());
  return types;
}

void ProtocolTest::advance_clock(int seconds) {
  const auto moved =
      http_request(port, "POST", "/__test/clock", json{{"advance_sec", seconds}}.dump());
  ASSERT_EQ(moved.status, 200) << moved.body;
}

void ProtocolTest::clear_rate_limits() {
  ASSERT_EQ(http_request(port, "DELETE", "/__test/rate-limits").status, 200);
}

}  // namespace tavu::service::testing
