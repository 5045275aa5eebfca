// One-to-one calls through the built binary: who gets which call frame, busy callees, devices
// that answer or decline elsewhere, time-outs on the service clock, the ICE budget, TURN
// credentials (checked by our own HMAC and by a real TURN server) and the history.
#include <netinet/in.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

#include "support/protocol_fixture.h"
#include "util/encoding.h"

namespace tavu::service::testing {
namespace {

using nlohmann::json;
using namespace ::tavu::realtime;
using realtime::DecodedFrame;

// Written to secret_file() for the service and the TURN server alike, and used as the HMAC key in
// expected_credential, so all three sides share it.
constexpr const char* kSecret = "calls-test-shared-secret";
// Passed as --turn-credential-seconds; the expiry checks below allow this plus up to 5 seconds.
constexpr int kCredentialSeconds = 600;

// The secret file the services of this suite share with its TURN server.
const std::filesystem::path& secret_file() {
  // Function-local statics: the folder and the file are created on the first call, once per
  // process, and live until exit, so every service of the suite reads the same file.
  static TempDir folder;
  static const auto file = [] {
    auto path = folder.path() / "turn-secret";
    // The temporary ofstream is flushed and closed at the end of this statement, before the path
    // is handed out.
    std::ofstream(path) << kSecret << "\n";
    return path;
  }();
  return file;
}

// A loopback port nobody listens on at the moment.
unsigned short free_port() {
  // The socket is bound to loopback with sin_port left at zero by value initialisation, so the
  // kernel picks a port. getsockname reads that port back, and the socket is closed before the
  // port is returned, leaving it for the caller to bind later.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// STUN and TURN both point at the one loopback port that the real-TURN test starts its server on,
// so the ICE configuration and the credential checks share it.
std::vector<std::string> service_arguments(unsigned short turn_port, bool relay_only) {
  const auto turn = "127.0.0.1:" + std::to_string(turn_port);
  std::vector<std::string> arguments{"--test-hooks",
                                     "--stun-url",
                                     "stun:" + turn,
                                     "--turn-url",
                                     "turn:" + turn,
                                     "--turn-secret-file",
                                     secret_file().string(),
                                     "--turn-credential-seconds",
                                     std::to_string(kCredentialSeconds)};
  // This flag alone decides what /v1/calls/ice reports as ice_transport_policy: relay with it, all
  // without it.
  if (relay_only) arguments.emplace_back("--relay-only");
  return arguments;
}

std::string invite_frame(const std::string& call_id, const std::string& conversation,
                         const std::string& media = "audio") {
  CallInvite invite;
  invite.set_call_id(call_id);
  invite.set_conversation_id(conversation);
  invite.set_media(media);
  invite.set_sdp("v=0 offer of " + call_id);
  // Unlike the other frames, the invite carries the call id as the envelope id, which lets a
  // refusal be matched to its invite, as TheCalleesChoiceDecidesWhoMayRing checks.
  return realtime::encode_frame("call.invite", call_id, &invite);
}

std::string answer_frame(const std::string& call_id) {
  CallAnswer answer;
  answer.set_call_id(call_id);
  answer.set_sdp("v=0 answer of " + call_id);
  return realtime::encode_frame("call.answer", {}, &answer);
}

std::string ice_frame(const std::string& call_id, int n = 0) {
  CallIce ice;
  ice.set_call_id(call_id);
  // The candidate starts with candidate:<n> so a receiver can tell which frame arrived and in what
  // order; the rest is a fixed host candidate.
  ice.set_candidate("candidate:" + std::to_string(n) + " 1 udp 2122260223 127.0.0.1 5000 typ host");
  ice.set_sdp_mid("0");
  ice.set_sdp_mline_index(0);
  return realtime::encode_frame("call.ice", {}, &ice);
}

// Builds any frame whose payload is only the call id, such as hang-up and reject.
std::string ref_frame(const std::string& type, const std::string& call_id) {
  CallRef ref;
  ref.set_call_id(call_id);
  return realtime::encode_frame(type, {}, &ref);
}

// The standard TURN REST password, made here with OpenSSL's MAC interface rather than the
// service's code.
std::string expected_credential(const std::string& username) {
  // EVP_MAX_MD_SIZE fits any digest; EVP_MAC_final sets size to the real length, 20 bytes for
  // SHA1, so the base64 result is 28 characters.
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  std::size_t size = 0;
  // A writable array, because OSSL_PARAM_construct_utf8_string takes a non-const char pointer; the
  // size 0 lets OpenSSL take the length from the terminating NUL.
  char digest[] = "SHA1";
  const std::array params{OSSL_PARAM_construct_utf8_string("digest", digest, 0),
                          OSSL_PARAM_construct_end()};
  auto* algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  auto* context = EVP_MAC_CTX_new(algorithm);
  // The secret is the HMAC key and the username is the message; only the init result is checked.
  EXPECT_EQ(EVP_MAC_init(context, reinterpret_cast<const unsigned char*>(kSecret),
                         std::string_view(kSecret).size(), params.data()),
            1);
  EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(username.data()), username.size());
  EVP_MAC_final(context, mac.data(), &size, mac.size());
  EVP_MAC_CTX_free(context);
  EVP_MAC_free(algorithm);
  // The base64 MAC, the same form the service hands out as the TURN credential.
  return base64_encode({mac.data(), size});
}

class CallsTest : public ProtocolTest {
 protected:
  // turn_port_ is a static shared by every fixture, so the service in each test is configured with
  // the same TURN address.
  explicit CallsTest(bool relay_only = false)
      : ProtocolTest(service_arguments(turn_port_, relay_only)) {}

  // Three accounts. alice opens a direct chat with bob and bob accepts the request, so chat is an
  // accepted conversation that can ring, unlike a pending request.
  void SetUp() override {
    alice = sign_up(port, "alice");
    bob = sign_up(port, "bob");
    carol = sign_up(port, "carol");
    chat = open_direct(alice, bob);
    answer_of(bob, "POST", "/v1/conversations/" + chat + "/request/accept", json::object());
  }

  // The call frames and errors that reached the socket; presence and the like are left out.
  static std::vector<DecodedFrame> call_frames(Socket& socket) {
    // Drains the socket through frames_until_pong, then keeps only call frames and errors;
    // everything else that was read is dropped, not kept for later reads.
    std::vector<DecodedFrame> frames;
    for (auto& frame : frames_until_pong(socket)) {
      const auto& type = frame.envelope.type();
      if (type.starts_with("call.") || type == "error") frames.push_back(std::move(frame));
    }
    return frames;
  }
  static std::vector<std::string> call_types(Socket& socket) {
    std::vector<std::string> types;
    for (const auto& frame : call_frames(socket)) types.push_back(frame.envelope.type());
    return types;
  }
  // Sends a frame the service answers nothing to; once this returns, whatever the frame caused is
  // queued at every other socket.
  static void quietly(Socket& socket, const std::string& frame) {
    socket.send(frame);
    EXPECT_TRUE(call_frames(socket).empty());
  }
  // The one call frame the socket holds, which must be of this type.
  static DecodedFrame only(Socket& socket, const std::string& type) {
    auto frames = call_frames(socket);
    // On a wrong count it records a failure and returns an empty frame, so callers that compare
    // its type fail too instead of crashing.
    if (frames.size() != 1) {
      ADD_FAILURE() << "expected one " << type << ", got " << frames.size() << " frames";
      return {};
    }
    EXPECT_EQ(frames[0].envelope.type(), type);
    return std::move(frames[0]);
  }
  // Waits, bounded, for a frame of this type pushed to the socket; no other call frame may come
  // first.
  static DecodedFrame pushed(Socket& socket, const std::string& type) {
    // Reads frames one at a time until next() gives none. Non-call frames of other types are
    // skipped, while a call frame of the wrong type fails the check and is still returned.
    while (auto frame = socket.next()) {
      if (frame->envelope.type() != type && !frame->envelope.type().starts_with("call.")) continue;
      EXPECT_EQ(frame->envelope.type(), type);
      return std::move(*frame);
    }
    ADD_FAILURE() << "no " << type << " arrived";
    return {};
  }

  // The caller's socket invites bob; the callee sockets given must ring.
  void ring(Socket& caller, const std::string& call_id, std::vector<Socket*> callee_sockets,
            const std::string& conversation = "") {
    // An empty conversation means the fixture's chat; the caller's replies are read at once and
    // must be exactly one call.ringing.
    caller.send(invite_frame(call_id, conversation.empty() ? chat : conversation));
    EXPECT_EQ(only(caller, "call.ringing").envelope.type(), "call.ringing");
    for (auto* socket : callee_sockets) {
      const auto invite = only(*socket, "call.invite");
      // Each rung socket must get exactly one invite naming alice as the caller, so ring only
      // works with alice calling.
      const auto payload = payload_of<CallInvite>(invite);
      EXPECT_EQ(payload.call_id(), call_id);
      EXPECT_EQ(payload.caller_id(), alice.user_id);
      EXPECT_EQ(payload.caller_name(), "alice");
    }
  }

  // Authenticated GET of /v1/calls, taking its calls array; the tests rely on index 0 being the
  // newest call.
  json history(const Account& who) { return answer_of(who, "GET", "/v1/calls")["calls"]; }

  // Chosen when the static is initialised, before any fixture is built; the port is only known to
  // be free at that moment.
  static inline unsigned short turn_port_ = free_port();
  Account alice, bob, carol;
  std::string chat;
};

TEST_F(CallsTest, EachFrameReachesOnlyTheBoundSocketsOfTheCall) {
  // kCalleeOther is a second socket on bob's account; kCallerOther is a socket on a second alice
  // session.
  enum Who { kCaller, kCallee, kCalleeOther, kCallerOther, kStranger };
  struct Case {
    std::string name;
    bool answered;  // the callee's first socket answered before the frame
    std::string type;
    Who sender;
    std::map<Who, std::string> reaches;  // the one frame each socket gets; others get none
  };
  // Before any answer, both bob sockets ring and either one may act. Once kCallee answers,
  // kCalleeOther is released and only the two bound sockets may exchange frames. A frame from an
  // unbound socket only earns its sender an error, and a hang-up from a rung callee reaches the
  // caller as call.reject.
  const std::vector<Case> cases{
      {"caller's candidate while ringing",
       false,
       "call.ice",
       kCaller,
       {{kCallee, "call.ice"}, {kCalleeOther, "call.ice"}}},
      {"callee's candidate while ringing",
       false,
       "call.ice",
       kCalleeOther,
       {{kCaller, "call.ice"}}},
      {"candidate from the caller's other device",
       false,
       "call.ice",
       kCallerOther,
       {{kCallerOther, "error"}}},
      {"candidate from a stranger", false, "call.ice", kStranger, {{kStranger, "error"}}},
      {"caller cancels",
       false,
       "call.hangup",
       kCaller,
       {{kCallee, "call.hangup"}, {kCalleeOther, "call.hangup"}}},
      {"callee declines",
       false,
       "call.reject",
       kCalleeOther,
       {{kCaller, "call.reject"}, {kCallee, "call.hangup"}}},
      {"callee hangs up while rung",
       false,
       "call.hangup",
       kCallee,
       {{kCaller, "call.reject"}, {kCalleeOther, "call.hangup"}}},
      {"the other callee socket answers",
       false,
       "call.answer",
       kCalleeOther,
       {{kCaller, "call.answer"}, {kCallee, "call.hangup"}}},
      {"caller answers its own call", false, "call.answer", kCaller, {{kCaller, "error"}}},
      {"caller's other device answers",
       false,
       "call.answer",
       kCallerOther,
       {{kCallerOther, "error"}}},
      {"stranger answers", false, "call.answer", kStranger, {{kStranger, "error"}}},
      {"stranger hangs up", false, "call.hangup", kStranger, {{kStranger, "error"}}},
      {"caller's other device hangs up",
       false,
       "call.hangup",
       kCallerOther,
       {{kCallerOther, "error"}}},
      {"caller's candidate once answered", true, "call.ice", kCaller, {{kCallee, "call.ice"}}},
      {"callee's candidate once answered", true, "call.ice", kCallee, {{kCaller, "call.ice"}}},
      {"candidate from the callee socket that did not answer",
       true,
       "call.ice",
       kCalleeOther,
       {{kCalleeOther, "error"}}},
      {"candidate from the caller's other device once answered",
       true,
       "call.ice",
       kCallerOther,
       {{kCallerOther, "error"}}},
      {"stranger's candidate once answered", true, "call.ice", kStranger, {{kStranger, "error"}}},
      {"late answer from the other callee socket",
       true,
       "call.answer",
       kCalleeOther,
       {{kCalleeOther, "error"}}},
      {"callee hangs up", true, "call.hangup", kCallee, {{kCaller, "call.hangup"}}},
      {"caller hangs up", true, "call.hangup", kCaller, {{kCallee, "call.hangup"}}},
      {"the other callee socket hangs up",
       true,
       "call.hangup",
       kCalleeOther,
       {{kCalleeOther, "error"}}},
  };
  // A second sign-in gives alice a separate session, used as the caller's other device.
  const auto alice_other = sign_in(port, "alice");
  // operator[] default-constructs each Socket in the map before connect opens it.
  std::map<Who, Socket> sockets;
  connect(sockets[kCaller], alice);
  connect(sockets[kCallee], bob);
  connect(sockets[kCalleeOther], bob);
  connect(sockets[kCallerOther], alice_other);
  connect(sockets[kStranger], carol);
  const std::vector<Who> everyone{kCaller, kCallee, kCalleeOther, kCallerOther, kStranger};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh call id per case (route-1, route-2 and so on) keeps one case's frames apart from the
    // next.
    const auto call_id = "route-" + std::to_string(++n);
    ring(sockets[kCaller], call_id, {&sockets[kCallee], &sockets[kCalleeOther]});
    if (c.answered) {
      // The answer releases the other rung socket, which is why kCalleeOther must see a hang-up
      // here.
      quietly(sockets[kCallee], answer_frame(call_id));
      EXPECT_EQ(only(sockets[kCaller], "call.answer").envelope.type(), "call.answer");
      EXPECT_EQ(only(sockets[kCalleeOther], "call.hangup").envelope.type(), "call.hangup");
    }
    // Picks the builder by type; reject and hang-up go through ref_frame.
    const auto frame = c.type == "call.ice"      ? ice_frame(call_id)
                       : c.type == "call.answer" ? answer_frame(call_id)
                                                 : ref_frame(c.type, call_id);
    sockets[c.sender].send(frame);
    // The sender's own answer first, so that everything it caused is queued everywhere.
    auto sender_got = call_types(sockets[c.sender]);
    for (const auto who : everyone) {
      // The sender's frames were already drained above, so they are reused rather than read again.
      const auto got = who == c.sender ? sender_got : call_types(sockets[who]);
      const auto wanted = c.reaches.find(who);
      EXPECT_EQ(got, wanted == c.reaches.end() ? std::vector<std::string>{}
                                               : std::vector<std::string>{wanted->second})
          << "socket " << who;
    }
    // Whatever is left of the call ends before the next case.
    sockets[kCaller].send(ref_frame("call.hangup", call_id));
    // Drained and discarded, including any error that hang-up earns when the case had already
    // ended the call.
    for (const auto who : everyone) call_frames(sockets[who]);
  }
}

TEST_F(CallsTest, AnotherSocketThatAnswersOrDeclinesReleasesTheRest) {
  struct Case {
    std::string name;
    std::string frame;
    std::string reason;
    std::string status;
  };
  // Each row names the frame the second bob socket sends, the reason the first socket's hang-up
  // must carry, and the status bob's newest history entry must show.
  const std::vector<Case> cases{
      {"answered", "call.answer", "answered_elsewhere", "accepted"},
      {"declined", "call.reject", "declined_elsewhere", "rejected"},
  };
  Socket caller, first, second;
  connect(caller, alice);
  connect(first, bob);
  connect(second, bob);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto call_id = "elsewhere-" + c.name;
    ring(caller, call_id, {&first, &second});
    quietly(second, c.frame == "call.answer" ? answer_frame(call_id) : ref_frame(c.frame, call_id));
    const auto hangup = payload_of<CallHangup>(only(first, "call.hangup"));
    EXPECT_EQ(hangup.call_id(), call_id);
    EXPECT_EQ(hangup.reason(), c.reason);
    // The caller hears exactly one frame: the answer with the callee's SDP, or the reject.
    const auto told = call_frames(caller);
    ASSERT_EQ(told.size(), 1u);
    if (c.frame == "call.answer") {
      EXPECT_EQ(payload_of<CallAnswer>(told[0]).sdp(), "v=0 answer of " + call_id);
    } else {
      EXPECT_EQ(told[0].envelope.type(), "call.reject");
    }
    const auto mine = history(bob);
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(mine[0]["id"], call_id);
    EXPECT_EQ(mine[0]["status"], c.status);
    // Clean-up; the drains below discard whatever it produces, so the next case starts with empty
    // sockets.
    caller.send(ref_frame("call.hangup", call_id));
    call_frames(caller);
    call_frames(first);
    call_frames(second);
  }
}

TEST_F(CallsTest, ACalleeInACallIsBusyAndAMessageRequestDoesNotRing) {
  // carol and bob also get an accepted chat, so the only thing that can stop carol ringing bob is
  // that he is in a call.
  const auto carol_chat = open_direct(carol, bob);
  answer_of(bob, "POST", "/v1/conversations/" + carol_chat + "/request/accept", json::object());
  Socket a, b, c;
  connect(a, alice);
  connect(b, bob);
  connect(c, carol);
  ring(a, "busy-1", {&b});
  quietly(b, answer_frame("busy-1"));
  EXPECT_EQ(only(a, "call.answer").envelope.type(), "call.answer");

  // bob is in busy-1 now, so carol's invite is turned away with call.busy naming busy-2, and bob's
  // socket hears nothing.
  c.send(invite_frame("busy-2", carol_chat));
  EXPECT_EQ(payload_of<CallRef>(only(c, "call.busy")).call_id(), "busy-2");
  EXPECT_TRUE(call_frames(b).empty());
  const auto carols = history(carol);
  ASSERT_FALSE(carols.empty());
  EXPECT_EQ(carols[0]["status"], "busy");
  EXPECT_EQ(carols[0]["peer_status"], "missed");

  // A stranger's chat is still a request for alice: she is not rung, and carol hears nothing,
  // not even that alice is in a call.
  Socket alice_second;
  connect(alice_second, alice);
  // alice never accepts this chat, so it stays a message request.
  const auto request_chat = open_direct(carol, alice);
  // quietly requires that carol gets no frame back, neither ringing nor busy.
  quietly(c, invite_frame("request-1", request_chat));
  EXPECT_TRUE(call_frames(alice_second).empty());
  EXPECT_TRUE(call_frames(a).empty());
  quietly(c, ref_frame("call.hangup", "request-1"));

  // Refused outright: a chat the sender is not in, and the sender's own saved messages.
  const auto saved = answer_of(carol, "POST", "/v1/conversations/saved", json::object(), 200);
  // chat belongs to alice and bob, and carol is not in it.
  for (const auto& conversation : {chat, saved["conversation"]["id"].get<std::string>()}) {
    c.send(invite_frame("refused-" + conversation, conversation));
    EXPECT_EQ(only(c, "error").envelope.type(), "error");
  }
}

TEST_F(CallsTest, TheCalleesChoiceDecidesWhoMayRing) {
  Socket a, b;
  connect(a, alice);
  connect(b, bob);
  struct Case {
    std::string choice;
    bool friends;
    bool rings;
  };
  // Row order matters: the friendship is made once, right before the first friends row, and is
  // never undone, so all non-friends rows must come first.
  const std::vector<Case> cases{
      {"everybody", false, true}, {"contacts", false, false}, {"nobody", false, false},
      {"contacts", true, true},   {"nobody", true, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.choice + (c.friends ? " friends" : ""));
    // True only at index 3, the first friends row after non-friends ones.
    if (c.friends && i > 0 && !cases[i - 1].friends) {
      answer_of(alice, "POST", "/v1/friends/request", {{"user_id", bob.user_id}});
      answer_of(bob, "POST", "/v1/friends/" + alice.user_id + "/accept", json::object());
    }
    // bob's calls privacy setting is changed before each row.
    answer_of(bob, "PATCH", "/v1/me/privacy", {{"calls", c.choice}});
    const auto id = "choice-" + std::to_string(i);
    if (c.rings) {
      ring(a, id, {&b});
      quietly(a, ref_frame("call.hangup", id));
      only(b, "call.hangup");
    } else {
      a.send(invite_frame(id, chat));
      const auto refusal = only(a, "error");
      // The refusal carries the invite's envelope id, which invite_frame sets to the call id.
      EXPECT_EQ(refusal.envelope.id(), id);
      EXPECT_TRUE(call_frames(b).empty());
    }
  }
}

TEST_F(CallsTest, RingTimeOutAndReconnectGraceRunOnTheServiceClock) {
  Socket a;
  connect(a, alice);
  // Held in an optional so the socket can be closed with reset and opened again with emplace,
  // keeping one variable for ring.
  std::optional<Socket> b(std::in_place);
  connect(*b, bob);

  ring(a, "timeout-1", {&*b});
  // 46 seconds on the service clock end the unanswered call with reason timeout on both sides, and
  // both parties record it as missed.
  advance_clock(46);
  for (auto* socket : {&a, &*b}) {
    EXPECT_EQ(payload_of<CallHangup>(pushed(*socket, "call.hangup")).reason(), "timeout");
  }
  EXPECT_EQ(history(alice)[0]["status"], "missed");
  EXPECT_EQ(history(bob)[0]["status"], "missed");

  // The answering socket drops mid-call and its device comes back within the grace: the new
  // socket carries the call.
  ring(a, "grace-1", {&*b});
  quietly(*b, answer_frame("grace-1"));
  call_frames(a);
  // Closes the answering socket mid-call; waiting for the presence frame at alice proves the
  // service saw the drop before the clock moves.
  b.reset();
  pushed(a, "presence");  // the service saw the socket go
  // 10 seconds away is within the grace; grace-3 below shows that 21 seconds is past it.
  advance_clock(10);
  b.emplace();
  connect(*b, bob);
  quietly(a, ice_frame("grace-1", 7));
  // rfind from position 0 is a prefix test: a result of 0 means the candidate relayed to the new
  // socket starts with candidate:7 followed by a space, so it is the frame alice just sent.
  EXPECT_EQ(payload_of<CallIce>(only(*b, "call.ice")).candidate().rfind("candidate:7 ", 0), 0u);
  quietly(a, ref_frame("call.hangup", "grace-1"));
  EXPECT_EQ(only(*b, "call.hangup").envelope.type(), "call.hangup");

  // A hang-up while the socket is away still reaches the device when it comes back.
  ring(a, "grace-2", {&*b});
  quietly(*b, answer_frame("grace-2"));
  call_frames(a);
  b.reset();
  pushed(a, "presence");
  // Hung up while bob has no socket; the check after reconnecting shows the hang-up is delivered
  // then.
  quietly(a, ref_frame("call.hangup", "grace-2"));
  b.emplace();
  connect(*b, bob);
  EXPECT_EQ(payload_of<CallHangup>(only(*b, "call.hangup")).call_id(), "grace-2");

  // Away past the grace: the call ends for the one left.
  ring(a, "grace-3", {&*b});
  quietly(*b, answer_frame("grace-3"));
  call_frames(a);
  b.reset();
  pushed(a, "presence");
  // 21 seconds with no socket for bob pass the grace, so alice's side ends with reason
  // disconnected naming bob.
  advance_clock(21);
  const auto ended = payload_of<CallHangup>(pushed(a, "call.hangup"));
  EXPECT_EQ(ended.reason(), "disconnected");
  EXPECT_EQ(ended.user_id(), bob.user_id);
  EXPECT_EQ(history(alice)[0]["status"], "ended");
}

TEST_F(CallsTest, ARestartStrandsNoCall) {
  const auto dave = sign_up(port, "dave");
  const auto carol_chat = open_direct(carol, dave);
  answer_of(dave, "POST", "/v1/conversations/" + carol_chat + "/request/accept", json::object());
  {
    Socket a, b, c, d;
    connect(a, alice);
    connect(b, bob);
    connect(c, carol);
    connect(d, dave);
    ring(a, "restart-1", {&b});
    quietly(b, answer_frame("restart-1"));
    EXPECT_EQ(only(a, "call.answer").envelope.type(), "call.answer");
    c.send(invite_frame("restart-2", carol_chat));
    EXPECT_EQ(only(c, "call.ringing").envelope.type(), "call.ringing");
    EXPECT_EQ(only(d, "call.invite").envelope.type(), "call.invite");
    // Killed while restart-1 is answered and restart-2 still rings; leaving the block then closes
    // all four sockets.
    service.kill_hard();
  }
  // A new process on the same data directory, so the calls can only come from what was stored;
  // port is updated so the later helpers reach it.
  ServiceProcess again(data.path(), service_arguments(turn_port_, false));
  port = again.port();

  // Both parties of the running call come back: it goes on between their new sockets.
  Socket a, b, d;
  connect(a, alice);
  connect(b, bob);
  // The ringing call rings again on the callee's new socket; its caller never comes back.
  connect(d, dave);
  // dave's new socket gets restart-2 again, with no other call frame before it.
  EXPECT_EQ(payload_of<CallInvite>(only(d, "call.invite")).call_id(), "restart-2");
  // The ICE frame reaching bob's new socket shows restart-1 is still bound between the two new
  // sockets.
  quietly(a, ice_frame("restart-1", 1));
  EXPECT_EQ(only(b, "call.ice").envelope.type(), "call.ice");

  // carol never reconnects; 21 seconds later the still-ringing restart-2 ends for dave with reason
  // disconnected, recorded as cancelled for carol and missed for dave.
  advance_clock(21);
  const auto gone = payload_of<CallHangup>(pushed(d, "call.hangup"));
  EXPECT_EQ(gone.call_id(), "restart-2");
  EXPECT_EQ(gone.reason(), "disconnected");
  EXPECT_EQ(history(carol)[0]["status"], "cancelled");
  EXPECT_EQ(history(dave)[0]["status"], "missed");

  // restart-1 is still running, so alice's entry reads accepted; bob's reads ended only after the
  // hang-up below.
  EXPECT_EQ(history(alice)[0]["status"], "accepted");
  quietly(a, ref_frame("call.hangup", "restart-1"));
  EXPECT_EQ(only(b, "call.hangup").envelope.type(), "call.hangup");
  EXPECT_EQ(history(bob)[0]["status"], "ended");
}

TEST_F(CallsTest, ACalleeSocketOpeningWhileTheCallRingsIsRung) {
  Socket a;
  connect(a, alice);
  a.send(invite_frame("late-1", chat));
  // Its empty reply also shows the invite has earned no ringing yet, since bob has no socket.
  quietly(a, ice_frame("late-1", 3));  // nobody rings yet
  Socket b;
  connect(b, bob);
  const auto frames = call_frames(b);
  // The invite first, then the candidate sent before bob connected, in that order.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(payload_of<CallInvite>(frames[0]).sdp(), "v=0 offer of late-1");
  EXPECT_EQ(frames[1].envelope.type(), "call.ice");
  // call.ringing reaches the caller only once a callee socket has been rung.
  EXPECT_EQ(only(a, "call.ringing").envelope.type(), "call.ringing");
  // Never the caller's other devices.
  Socket other;
  // A new alice session that connects while late-1 is up gets nothing.
  connect(other, sign_in(port, "alice"));
  EXPECT_TRUE(call_frames(other).empty());
}

TEST_F(CallsTest, AnIceBurstPastTheMessageBudgetIsRelayed) {
  constexpr int kCandidates = 150;  // well past the 60 frames the messaging budget allows
  Socket a, b;
  connect(a, alice);
  connect(b, bob);
  ring(a, "burst-1", {&b});
  quietly(b, answer_frame("burst-1"));
  call_frames(a);
  // All 150 are sent back to back, without reading any replies in between.
  for (int i = 0; i < kCandidates; ++i) a.send(ice_frame("burst-1", i));
  // No error or flood.wait came back for any of them.
  EXPECT_TRUE(frames_before_pong(a).empty());
  const auto relayed = call_frames(b);
  ASSERT_EQ(relayed.size(), static_cast<std::size_t>(kCandidates));
  // Relayed in send order: the i-th frame's candidate starts with candidate:i.
  for (int i = 0; i < kCandidates; ++i) {
    const auto candidate = payload_of<CallIce>(relayed[i]).candidate();
    EXPECT_EQ(candidate.rfind("candidate:" + std::to_string(i) + " ", 0), 0u) << candidate;
  }
  // The messaging budget is untouched.
  a.send(send_frame("after-burst", chat, "still here"));
  const auto after = frames_before_pong(a);
  // frames_before_pong yields type names here; the message was accepted and no flood wait was
  // imposed.
  EXPECT_NE(std::ranges::find(after, "msg.ok"), after.end());
  EXPECT_EQ(std::ranges::find(after, "flood.wait"), after.end());
}

TEST_F(CallsTest, HistoryIsPerPartyNewestFirstWithTheDurationFromTheAnswer) {
  Socket a, b;
  connect(a, alice);
  connect(b, bob);
  ring(a, "history-1", {&b});
  // history-1 is cancelled by alice while it rings: cancelled for her, missed for bob, and a
  // duration of 0.
  quietly(a, ref_frame("call.hangup", "history-1"));
  call_frames(b);
  ring(a, "history-2", {&b});
  advance_clock(5);  // ringing does not count
  quietly(b, answer_frame("history-2"));
  call_frames(a);
  // These 75 seconds between answer and hang-up must become history-2's duration_sec.
  advance_clock(75);
  quietly(b, ref_frame("call.hangup", "history-2"));
  call_frames(a);

  struct Case {
    const Account* who;
    std::vector<std::string> ids;
    std::vector<std::string> statuses;
    std::string direction;
    std::string peer;
  };
  // Newest first, so history-2 comes before history-1 for both parties; carol took part in
  // neither, so her list is empty.
  const std::vector<Case> cases{
      {&alice, {"history-2", "history-1"}, {"ended", "cancelled"}, "outgoing", "bob"},
      {&bob, {"history-2", "history-1"}, {"ended", "missed"}, "incoming", "alice"},
      {&carol, {}, {}, "", ""},
  };
  for (const auto& c : cases) {
    const auto calls = history(*c.who);
    ASSERT_EQ(calls.size(), c.ids.size());
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(calls[i]["id"], c.ids[i]);
      EXPECT_EQ(calls[i]["status"], c.statuses[i]);
      EXPECT_EQ(calls[i]["direction"], c.direction);
      EXPECT_EQ(calls[i]["peer"]["display_name"], c.peer);
      EXPECT_EQ(calls[i]["conversation_id"], chat);
      // Only the newest entry, history-2, has a non-zero duration.
      EXPECT_EQ(calls[i]["duration_sec"], i == 0 ? 75 : 0);
    }
  }
  // Without credentials the endpoint answers 401.
  EXPECT_EQ(http_request(port, "GET", "/v1/calls").status, 401);
}

TEST_F(CallsTest, IceConfigurationCarriesTimeLimitedTurnCredentials) {
  // The service clock, read through the test hook, so the expiry is checked against the time the
  // service itself uses.
  const auto now = json::parse(http_request(port, "GET", "/__test/clock").body)["now"].get<int>();
  const auto config = answer_of(alice, "GET", "/v1/calls/ice");
  EXPECT_EQ(config["ice_transport_policy"], "all");
  ASSERT_EQ(config["ice_servers"].size(), 2u);
  const auto turn_address = "127.0.0.1:" + std::to_string(turn_port_);
  EXPECT_EQ(config["ice_servers"][0]["urls"], json::array({"stun:" + turn_address}));
  const auto turn = config["ice_servers"][1];
  EXPECT_EQ(turn["urls"], json::array({"turn:" + turn_address}));
  const auto username = turn["username"].get<std::string>();
  const auto colon = username.find(':');
  ASSERT_NE(colon, std::string::npos);
  // The username is the expiry, a colon and the user id; the part before the colon is parsed as
  // the expiry.
  const auto expiry = std::stoll(username.substr(0, colon));
  // The expiry must be now plus 600, with up to 5 seconds allowed for the request.
  EXPECT_GE(expiry, now + kCredentialSeconds);
  EXPECT_LE(expiry, now + kCredentialSeconds + 5);
  EXPECT_EQ(username.substr(colon + 1), alice.user_id);
  // The credential must equal HMAC-SHA1 of the whole username under the shared secret, computed
  // independently in expected_credential.
  EXPECT_EQ(turn["credential"], expected_credential(username));
  EXPECT_EQ(http_request(port, "GET", "/v1/calls/ice").status, 401);
}

class RelayOnlyCallsTest : public CallsTest {
 protected:
  RelayOnlyCallsTest() : CallsTest(true) {}
};

TEST_F(RelayOnlyCallsTest, TheClientIsToldToUseRelaysOnly) {
  EXPECT_EQ(answer_of(alice, "GET", "/v1/calls/ice")["ice_transport_policy"], "relay");
}

// A child process, killed when the test ends.
class Child {
 public:
  // Takes ownership of the pid; copying is deleted so only one Child reaps it.
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    // A pid of 0 or less, as from a failed fork, is not signalled; otherwise SIGTERM, then waitpid
    // so the process is reaped before the test moves on.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_;
};

// Runs a command; answers its exit code (timeouts bound every command here).
int run(const std::string& command) {
  // Runs through the shell, so redirections and && work in the command text.
  const int status = std::system(command.c_str());
  // The exit status when the shell exited normally; -1 when it was ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  // Each single quote becomes '\'', which closes the quoting, adds an escaped quote and reopens
  // it: it's becomes 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST_F(CallsTest, TheTurnServerTakesFreshCredentialsAndRefusesExpiredOrAlteredOnes) {
  // All three coturn tools must be on the PATH; otherwise the test is skipped, not failed.
  if (run("command -v turnserver >/dev/null && command -v turnutils_uclient >/dev/null && "
          "command -v turnutils_peer >/dev/null") != 0) {
    GTEST_SKIP() << "turnserver and its test tools are not installed (Debian package coturn)";
  }
  const auto folder = data.path() / "turn";
  const auto pid_file = data.path() / "turn.pid";
  // A 20-port relay range placed by the TURN port's last two digits: port 40123 gives 50460 to
  // 50479, and ports ending in the same two digits share a range.
  const auto relay_base = 50000 + (turn_port_ % 100) * 20;
  // The start script prints the TURN server's pid, which is redirected into pid_file and read back
  // below.
  ASSERT_EQ(
      run(std::string(TAVU_SOURCE_DIR) + "/scripts/turn/start --dir " +
          shell_quote(folder.string()) + " --secret-file " + shell_quote(secret_file().string()) +
          " --port " + std::to_string(turn_port_) + " --relay-ports " + std::to_string(relay_base) +
          "-" + std::to_string(relay_base + 19) + " --loopback-peers > " +
          shell_quote(pid_file.string())),
      0);
  pid_t turn_pid = 0;
  std::ifstream(pid_file) >> turn_pid;
  ASSERT_GT(turn_pid, 0);
  // From here on the TURN server is stopped and reaped when the test returns, whether or not a
  // check failed.
  Child turn(turn_pid);
  // The generated configuration must carry only owner read and write, with no other permission
  // bits.
  EXPECT_EQ(std::filesystem::status(folder / "turnserver.conf").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // An echoing peer behind the relay, so that a working allocation also carries data.
  const auto peer_port = free_port();
  // The echo peer runs in a forked child; if exec fails, _exit(127) ends the child at once without
  // running the parent's test code or destructors.
  const pid_t peer_pid = ::fork();
  if (peer_pid == 0) {
    ::execlp("turnutils_peer", "turnutils_peer", "-L", "127.0.0.1", "-p",
             std::to_string(peer_port).c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  Child peer(peer_pid);

  // Fetches alice's TURN username and credential at the current service time.
  const auto turn_entry = [&] {
    const auto entry = answer_of(alice, "GET", "/v1/calls/ice")["ice_servers"][1];
    return std::pair{entry["username"].get<std::string>(), entry["credential"].get<std::string>()};
  };
  const auto [user, password] = turn_entry();
  // Moving the service clock back 720 seconds yields a credential whose expiry, 600 seconds after
  // that, lies 120 seconds before the time the next line restores.
  advance_clock(-(kCredentialSeconds + 120));
  const auto [old_user, old_password] = turn_entry();
  advance_clock(kCredentialSeconds + 120);
  struct Case {
    std::string name;
    std::string username;
    std::string password;
    bool allocates;
  };
  const std::vector<Case> cases{
      {"fresh", user, password, true},
      {"expired", old_user, old_password, false},
      {"altered password", user, "x" + password, false},
      {"altered user", user + "x", password, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One log per case, named by the case's index in cases.
    const auto log = data.path() / ("uclient-" + std::to_string(&c - cases.data()) + ".log");
    // timeout 20 bounds each client run; its stdout and stderr go to the log, which is read back
    // for the checks.
    const int code = run("timeout 20 turnutils_uclient -p " + std::to_string(turn_port_) + " -u " +
                         shell_quote(c.username) + " -w " + shell_quote(c.password) +
                         " -n 2 -m 1 -l 100 -e 127.0.0.1 -r " + std::to_string(peer_port) +
                         " 127.0.0.1 > " + shell_quote(log.string()) + " 2>&1");
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), {});
    if (c.allocates) {
      EXPECT_EQ(code, 0) << output;
      // A working allocation relays to the echoing peer and loses no packets.
      EXPECT_NE(output.find("Total lost packets 0 "), std::string::npos) << output;
    } else {
      EXPECT_NE(code, 0) << output;
      // Refused credentials show up as this message in the client's output.
      EXPECT_NE(output.find("Cannot complete Allocation"), std::string::npos) << output;
    }
  }
}

}  // namespace
}  // namespace tavu::service::testing
