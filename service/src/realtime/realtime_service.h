#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/accounts.h"
#include "conversations/conversation_store.h"
#include "http/faults.h"
#include "http/rate_limiter.h"
#include "messages/message_store.h"
#include "realtime/answer.h"
#include "realtime/connections.h"
#include "realtime/frame_codec.h"
#include "realtime/message_relay.h"
#include "realtime/presence.h"
#include "realtime/tickets.h"
#include "util/clock.h"

namespace tavu::service::realtime {

// The realtime socket without its transport: who may open it, what it answers, and the
// bookkeeping the connection monitor reads. Safe to call from every connection's strand.
class RealtimeService {
 public:
  static constexpr std::string_view kSubprotocol = "tavu.pb";
  static constexpr std::string_view kTokenSubprotocolPrefix = "tavu.jwt.";
  static constexpr std::size_t kMaxFrameBytes = 256 * 1024;
  // How a socket closes when its device's session ends; the client then signs out instead of
  // reconnecting.
  static constexpr std::uint16_t kSignedOutCode = 4401;
  static constexpr std::string_view kSignedOutReason = "signed_out";
  // Sessions ended through `Accounts` close their sockets at once; one that ends out of its
  // sight (expiry, another process) is noticed at the first frame after this many seconds.
  static constexpr std::int64_t kSessionRecheckSeconds = 5;

  // `database` keeps last-seen times; `faults` only in test mode. Listens to `accounts` for
  // ended sessions.
  RealtimeService(Database& database, const Clock& clock, Accounts& accounts, RateLimiter& limiter,
                  ConversationStore& conversations, MessageStore& messages, FaultInjector* faults);
  RealtimeService(const RealtimeService&) = delete;
  RealtimeService& operator=(const RealtimeService&) = delete;
  ~RealtimeService();

  [[nodiscard]] TicketBook& tickets() { return tickets_; }
  [[nodiscard]] ConnectionRegistry& connections() { return connections_; }
  [[nodiscard]] MessageRelay& relay() { return relay_; }

  // A feature area's frames (calls, ...): every frame whose type starts with `prefix` goes to
  // `handle`, counted against the area's own `budget` per user when it has one (a call's ICE
  // trickle must not use up the messaging budget), else against the shared flood budget.
  // `opened` and `closed`, when given, hear of every socket that opens or goes.
  struct FrameArea {
    std::string prefix;
    std::optional<RateLimit> budget;
    std::function<Answer(const ConnectionInfo&, const DecodedFrame&)> handle;
    std::function<void(const ConnectionInfo&)> opened = {};
    std::function<void(const ConnectionInfo&)> closed = {};
  };
  // Only before serving: the areas are read without a lock.
  void add_frame_area(FrameArea area);

  // The socket's owner: a ticket in the address, else the token subprotocol. A ticket that
  // was given but fails is final; the token is not tried instead.
  [[nodiscard]] std::optional<Caller> authenticate(const std::optional<std::string>& ticket,
                                                   const std::vector<std::string>& subprotocols);

  struct Opened {
    ConnectionId id = 0;
    std::string hello;  // the "hello.ok" frame to send first
  };
  // A device whose session has ended meanwhile gets its greeting and is closed at once.
  Opened open(const Caller& caller, std::weak_ptr<Link> link);
  // What to answer one received binary frame with. Nothing is acted on for a device whose
  // session has ended (see kSessionRecheckSeconds): its sockets are closed instead.
  Answer receive(ConnectionId id, std::string_view bytes);
  void closed(ConnectionId id, const std::string& reason);
  // Closes every socket of the devices as signed out and voids their unused tickets.
  void end_sessions(const std::vector<std::string>& device_ids);

  // The user's presence as someone the user's privacy lets see it.
  [[nodiscard]] ShownPresence presence_of(const std::string& user_id) const;
  // The user's last-seen choice changed: every follower is shown what it may see now.
  void presence_rules_changed(const std::string& user_id);

 private:
  Answer handle(const ConnectionInfo& connection, std::string_view bytes);
  [[nodiscard]] const FrameArea* area_of(const std::string& type) const;
  // Presence bookkeeping of a socket that is gone, whoever removed it.
  void after_close(const ConnectionInfo& connection);
  // "presence" to everyone the user has accepted and lets see it.
  void announce(const std::string& user_id, const ShownPresence& shown);

  const Clock& clock_;
  Accounts& accounts_;
  RateLimiter& limiter_;
  ConversationStore& conversations_;
  TicketBook tickets_;
  ConnectionRegistry connections_;
  PresenceTracker presence_;
  MessageRelay relay_;
  std::vector<FrameArea> areas_;
  std::string instance_;
};

// Splits a Sec-WebSocket-Protocol header ("a, b") into its entries.
std::vector<std::string> split_subprotocols(std::string_view header);

}  // namespace tavu::service::realtime
