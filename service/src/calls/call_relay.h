#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "auth/accounts.h"
#include "calls/call_store.h"
#include "conversations/conversation_store.h"
#include "http/rate_limiter.h"
#include "realtime/answer.h"
#include "realtime/connections.h"
#include "realtime/frame_codec.h"
#include "util/clock.h"

namespace tavu::service::calls {

using realtime::Answer;
using realtime::ConnectionId;
using realtime::ConnectionInfo;
using realtime::DecodedFrame;

// The "call." frames of one-to-one calls: checks who may send what, relays it between the two
// bound sockets, and keeps the calls table. Safe to call from every connection's strand.
class CallRelay {
 public:
  static constexpr std::string_view kPrefix = "call.";
  // An ICE trickle sends dozens of candidates in a few seconds, far past the messaging budget.
  static constexpr RateLimit kBudget{240, 10};
  static constexpr std::int64_t kRingTimeoutMs = 45'000;
  // How long a party's socket may be gone before the call ends without it.
  static constexpr std::int64_t kReconnectGraceMs = 20'000;
  // The caller's candidates kept for callee sockets that open while the call rings, and the
  // frames kept for a party's device while its socket is gone.
  static constexpr std::size_t kMaxEarlyCandidates = 64;
  static constexpr std::size_t kMaxHeldFrames = 64;

  // Every live call counts as lost by both parties until their devices connect again.
  CallRelay(CallStore& calls, ConversationStore& conversations, Accounts& accounts,
            realtime::ConnectionRegistry& connections, const Clock& clock);

  Answer on_frame(const ConnectionInfo& connection, const DecodedFrame& frame);
  // A callee socket that opens while its call rings is rung; a party's device that comes back
  // takes its call over.
  void opened(const ConnectionInfo& connection);
  // A bound socket that goes starts the party's grace.
  void closed(const ConnectionInfo& connection);
  // Ends calls that rang too long and calls whose party stayed away past the grace.
  void tick();

 private:
  // Which socket carries each side of a live call (0 while none does).
  struct Binding {
    ConnectionId caller = 0;
    ConnectionId callee = 0;
    std::vector<std::string> early_candidates;  // encoded "call.ice" frames
  };

  Answer on_invite(const ConnectionInfo& connection, const DecodedFrame& frame);
  Answer on_answer(const ConnectionInfo& connection, const DecodedFrame& frame);
  Answer on_ice(const ConnectionInfo& connection, const DecodedFrame& frame);
  Answer on_end(const ConnectionInfo& connection, const DecodedFrame& frame);

  // The invitation to every callee socket; "call.ringing" to the caller the first time one had
  // it. Nothing rings where the chat is still a message request for the callee.
  void ring(const Call& call);
  [[nodiscard]] bool rings_callee(const Call& call);
  // To the side's bound socket, or kept for its device until it comes back within the grace.
  void send_side(const Call& call, Side side, const std::string& frame);
  void send_callee_sockets(const Call& call, const std::string& frame);
  [[nodiscard]] std::string invite_frame(const Call& call);
  // The callee's sockets, all but `keep`, told that another device took the call.
  void release_callee_sockets(const Call& call, ConnectionId keep, const std::string& reason);
  // A frame for one side: its bound socket, or every callee socket while the call rang.
  using Notice = std::pair<Side, std::string>;
  // Stores the end with each party's status, then tells the sides.
  void finish(const Call& call, const std::string& caller_status, const std::string& callee_status,
              const std::vector<Notice>& notices);

  CallStore& calls_;
  ConversationStore& conversations_;
  Accounts& accounts_;
  realtime::ConnectionRegistry& connections_;
  const Clock& clock_;
  std::mutex mutex_;
  std::map<std::string, Binding> bindings_;
  struct Held {
    std::int64_t until = 0;
    std::string frame;
  };
  std::map<std::string, std::vector<Held>> held_;  // by device id
};

}  // namespace tavu::service::calls
