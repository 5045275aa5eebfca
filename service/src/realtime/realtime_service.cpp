/*
 * Runs the realtime socket protocol. It authenticates a socket from a ticket or a token
 * subprotocol, registers it and greets it with hello.ok. Each incoming frame then passes a
 * periodic session recheck and a flood limit before a registered frame area or the message relay
 * handles it. A socket ends through closed or through end_sessions, which accounts calls when
 * sessions end. Both routes run after_close, which tells the areas and presence and announces the
 * user as offline after their last socket. Presence frames go to the followers that the
 * conversation store lists as shown.
 */
#include "realtime/realtime_service.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "messages/times.h"
#include "realtime/flood.h"
#include "realtime/frame_codec.h"
#include "realtime/server_frames.h"
#include "util/encoding.h"

namespace tavu::service::realtime {

// Splits the header on commas and trims only spaces around each entry, dropping empty ones: "a, ,b
// ," gives "a" and "b".
std::vector<std::string> split_subprotocols(std::string_view header) {
  std::vector<std::string> entries;
  while (!header.empty()) {
    const auto comma = header.find(',');
    auto entry = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    if (!entry.empty()) entries.emplace_back(entry);
  }
  return entries;
}

RealtimeService::RealtimeService(Database& database, const Clock& clock, Accounts& accounts,
                                 RateLimiter& limiter, ConversationStore& conversations,
                                 MessageStore& messages, FaultInjector* faults)
    : clock_(clock),
      accounts_(accounts),
      limiter_(limiter),
      conversations_(conversations),
      tickets_(clock),
      presence_(database),
      relay_(conversations, messages, connections_, faults),
      instance_(base64url_encode(random_bytes(6))) {
  // The callback captures `this`, so the destructor replaces it with an empty one.
  accounts_.on_sessions_ended(
      [this](const std::vector<std::string>& device_ids) { end_sessions(device_ids); });
}

RealtimeService::~RealtimeService() { accounts_.on_sessions_ended({}); }

std::optional<Caller> RealtimeService::authenticate(const std::optional<std::string>& ticket,
                                                    const std::vector<std::string>& subprotocols) {
  // A ticket, when present, decides alone, even if a token subprotocol is also offered. Only the
  // first entry with the token prefix is tried, and if it fails the search ends there.
  if (ticket) return tickets_.redeem(*ticket);
  for (const auto& entry : subprotocols) {
    if (!entry.starts_with(kTokenSubprotocolPrefix)) continue;
    auto caller = accounts_.authenticate(entry.substr(kTokenSubprotocolPrefix.size()));
    if (caller) return *caller;
    return std::nullopt;
  }
  return std::nullopt;
}

RealtimeService::Opened RealtimeService::open(const Caller& caller, std::weak_ptr<Link> link) {
  const auto now = clock_.now_seconds();
  // Counted before the socket can be found, so that an end of the session at any moment
  // counts it out again.
  if (presence_.opened(caller.user_id)) {
    // The online announcement carries the platform of the device that is connecting.
    announce(caller.user_id, {true, std::nullopt, presence_.platform_of(caller.device_id)});
  }
  const auto id = connections_.add(caller, std::move(link), now);
  // A ticket redeemed just before its session ended: the session's end did not find the socket.
  if (!accounts_.signed_in(caller.device_id)) {
    end_sessions({caller.device_id});
  } else if (const auto connection = connections_.info(id)) {
    for (const auto& area : areas_) {
      if (area.opened) area.opened(*connection);
    }
  }
  ::tavu::realtime::HelloOk hello;
  hello.set_user_id(caller.user_id);
  hello.set_device_id(caller.device_id);
  if (auto user = accounts_.user(caller.user_id)) hello.set_username(user->username);
  // The clock gives seconds, and hello.ok carries milliseconds.
  hello.set_server_time(static_cast<std::uint64_t>(now) * 1000);
  hello.set_instance(instance_);
  return {id, encode_frame("hello.ok", {}, &hello)};
}

Answer RealtimeService::receive(ConnectionId id, std::string_view bytes) {
  const auto connection = connections_.info(id);
  // A frame for a socket that has already been removed gets no answer.
  if (!connection) return {};
  try {
    // A database read per frame would cost as much as most frames' own work.
    const bool due =
        connections_.session_check_due(id, clock_.now_seconds(), kSessionRecheckSeconds);
    // When the check is due and the device is no longer signed in, the socket is closed through
    // end_sessions and the frame is never handled.
    if (due && !accounts_.signed_in(connection->device_id)) {
      end_sessions({connection->device_id});
      return {};
    }
    return handle(*connection, bytes);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "realtime frame failed: %s\n", error.what());
    // An exception from any handler becomes a retryable internal error with no id, and the socket
    // stays open.
    return {{error_frame({}, "internal", "The service failed. Try again.", true)}, false};
  }
}

void RealtimeService::add_frame_area(FrameArea area) { areas_.push_back(std::move(area)); }

const RealtimeService::FrameArea* RealtimeService::area_of(const std::string& type) const {
  for (const auto& area : areas_) {
    // Areas are matched in the order they were added, and the first matching prefix wins, so an
    // area with a shorter prefix added earlier takes a longer prefix's types.
    if (type.starts_with(area.prefix)) return &area;
  }
  return nullptr;
}

Answer RealtimeService::handle(const ConnectionInfo& connection, std::string_view bytes) {
  const auto frame = decode_frame(bytes);
  // Pings are answered before the limiter is hit, so they never use up a budget.
  if (frame && frame->envelope.type() == "ping") return {{pong_frame(frame->envelope.id())}, false};
  const auto* area = frame ? area_of(frame->envelope.type()) : nullptr;
  // A frame of an area with its own budget is counted under the shared flood key with "|" and the
  // prefix appended. All other frames, unreadable ones included, share the plain per-user key. The
  // limit comes before the unreadable check, so garbage also uses up the budget.
  const auto wait =
      area && area->budget
          ? limiter_.hit(flood_key(connection.user_id) + "|" + area->prefix, *area->budget,
                         clock_.now_seconds())
          : limiter_.hit(flood_key(connection.user_id), kFloodLimit, clock_.now_seconds());
  if (wait) return {{flood_wait_frame(*wait)}, false};
  if (!frame) return {{error_frame({}, "bad_frame", "The frame could not be read.", false)}, false};
  // Area types take precedence over the built-in message types.
  if (area) return area->handle(connection, *frame);
  const auto& type = frame->envelope.type();
  if (type == "msg.send") return relay_.on_send(connection, *frame);
  if (type == "msg.read") return relay_.on_read(connection, *frame);
  if (type == "msg.delete") return relay_.on_delete(connection, *frame);
  if (type == "typing") return relay_.on_typing(connection, *frame);
  return {{error_frame(frame->envelope.id(), "unknown_type",
                       "The service does not take this frame.", false)},
          false};
}

void RealtimeService::closed(ConnectionId id, const std::string& reason) {
  if (const auto connection = connections_.remove(id, reason)) after_close(*connection);
}

void RealtimeService::end_sessions(const std::vector<std::string>& device_ids) {
  // Outstanding tickets for these devices are voided before their sockets are closed.
  tickets_.void_devices(device_ids);
  const auto removed =
      connections_.close_devices(device_ids, kSignedOutCode, std::string(kSignedOutReason));
  for (const auto& connection : removed) after_close(connection);
}

void RealtimeService::after_close(const ConnectionInfo& connection) {
  for (const auto& area : areas_) {
    if (area.closed) area.closed(connection);
  }
  const auto now = now_millis(clock_);
  // Presence times are in milliseconds, unlike the registry's seconds, and the offline
  // announcement carries the same time that was stored as last seen.
  if (presence_.closed(connection.user_id, now)) announce(connection.user_id, {false, now, {}});
}

ShownPresence RealtimeService::presence_of(const std::string& user_id) const {
  const auto state = presence_.state(user_id);
  // An offline user is shown with its last-seen time and no platform.
  if (!state.online) return {false, state.last_seen, std::nullopt};
  std::optional<std::string> newest_device;
  std::int64_t newest = 0;
  for (const auto& socket : connections_.snapshot()) {
    // The comparison is a strict less-than, so on equal opened_at the socket later in the
    // snapshot, the one with the higher id, wins and supplies the platform.
    if (socket.user_id != user_id || socket.state != "open" || socket.opened_at < newest) continue;
    newest = socket.opened_at;
    newest_device = socket.device_id;
  }
  return {true, std::nullopt, newest_device ? presence_.platform_of(*newest_device) : std::nullopt};
}

void RealtimeService::presence_rules_changed(const std::string& user_id) {
  const auto followers = conversations_.presence_followers(user_id);
  connections_.deliver(followers.shown, presence_frame(user_id, presence_of(user_id)));
  // Followers the rules now leave out are also sent a frame, carrying the empty record, rather
  // than being skipped.
  connections_.deliver(followers.hidden, presence_frame(user_id, ShownPresence{}));
}

void RealtimeService::announce(const std::string& user_id, const ShownPresence& shown) {
  connections_.deliver(conversations_.presence_followers(user_id).shown,
                       presence_frame(user_id, shown));
}

}  // namespace tavu::service::realtime
