#include "realtime/realtime_service.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "realtime/frame_codec.h"
#include "realtime/server_frames.h"
#include "util/encoding.h"

namespace tavu::service::realtime {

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

RealtimeService::RealtimeService(const Clock& clock, Accounts& accounts, RateLimiter& limiter)
    : clock_(clock),
      accounts_(accounts),
      limiter_(limiter),
      tickets_(clock),
      instance_(base64url_encode(random_bytes(6))) {}

std::optional<Caller> RealtimeService::authenticate(const std::optional<std::string>& ticket,
                                                    const std::vector<std::string>& subprotocols) {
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
  const auto id = connections_.add(caller, std::move(link), now);
  ::tavu::realtime::HelloOk hello;
  hello.set_user_id(caller.user_id);
  hello.set_device_id(caller.device_id);
  if (auto user = accounts_.user(caller.user_id)) hello.set_username(user->username);
  hello.set_server_time(static_cast<std::uint64_t>(now) * 1000);
  hello.set_instance(instance_);
  return {id, encode_frame("hello.ok", {}, &hello)};
}

std::vector<std::string> RealtimeService::receive(ConnectionId id, std::string_view bytes) {
  const auto connection = connections_.info(id);
  if (!connection) return {};
  try {
    return handle(*connection, bytes);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "realtime frame failed: %s\n", error.what());
    return {error_frame({}, "internal", "The service failed. Try again.", true)};
  }
}

std::vector<std::string> RealtimeService::handle(const ConnectionInfo& connection,
                                                 std::string_view bytes) {
  const auto frame = decode_frame(bytes);
  if (!frame) return {error_frame({}, "bad_frame", "The frame could not be read.", false)};
  const auto& envelope = frame->envelope;
  if (envelope.type() == "ping") return {pong_frame(envelope.id())};
  if (auto wait =
          limiter_.hit("ws.flood:" + connection.user_id, kFloodLimit, clock_.now_seconds())) {
    return {flood_wait_frame(*wait)};
  }
  return {
      error_frame(envelope.id(), "unknown_type", "The service does not take this frame.", false)};
}

void RealtimeService::closed(ConnectionId id, const std::string& reason) {
  connections_.remove(id, reason);
}

}  // namespace tavu::service::realtime
