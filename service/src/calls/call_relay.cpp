/*
 * Relays one-to-one call signalling between the caller's device and the callee's devices: invites,
 * answers, ICE candidates and endings are checked against the stored call before being forwarded.
 * Three kinds of state work together. The CallStore keeps the call rows. bindings_ maps each call
 * to its caller socket and answering callee socket, plus its early candidates. held_ keeps frames
 * per device for a grace period while that device has no socket. opened and closed rebind and
 * unbind sockets, and tick ends calls that ring too long or whose side stays away. on_frame,
 * opened, closed and tick each hold mutex_.
 */
#include "calls/call_relay.h"

#include <cstdio>
#include <exception>
#include <iterator>

#include "messages/times.h"
#include "realtime/server_frames.h"
#include "social/relations.h"

namespace tavu::service::calls {
namespace {

using namespace ::tavu::realtime;

constexpr std::size_t kMaxCallIdBytes = 64;

Answer refuse(const std::string& frame_id, const std::string& code, const std::string& message) {
  return {{realtime::error_frame(frame_id, code, message, false)}, false};
}

// The error frame's flag is set only for failures with status 500 or above.
Answer refuse(const std::string& frame_id, const Failure& failure) {
  return {{realtime::error_frame(frame_id, failure.code, failure.message, failure.status >= 500)},
          false};
}

// Not told apart from a call that does not exist: outsiders learn nothing about calls.
Answer not_in_call(const std::string& frame_id) {
  return refuse(frame_id, "not_in_call", "This device is not in that call.");
}

Answer unreadable(const std::string& frame_id) {
  return refuse(frame_id, "invalid_message", "The frame's fields could not be read.");
}

// The client makes the id (a UUID); it names a row and travels in every frame.
bool valid_call_id(const std::string& id) {
  // Only ASCII letters, digits and hyphens, from 1 to 64 bytes: a 36-character UUID passes, while
  // an empty id or one holding a slash does not.
  if (id.empty() || id.size() > kMaxCallIdBytes) return false;
  for (const char c : id) {
    const bool allowed =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

// Small frames that carry only the call id, with an empty frame id.
std::string ref_frame(std::string_view type, const std::string& call_id) {
  CallRef ref;
  ref.set_call_id(call_id);
  return realtime::encode_frame(type, {}, &ref);
}

std::string hangup_frame(const std::string& call_id, const std::string& reason,
                         const std::string& user_id) {
  CallHangup hangup;
  hangup.set_call_id(call_id);
  // The reason is left unset when empty; the timeout hangup in tick also passes an empty user id.
  if (!reason.empty()) hangup.set_reason(reason);
  hangup.set_user_id(user_id);
  return realtime::encode_frame("call.hangup", {}, &hangup);
}

template <typename Payload>
std::optional<std::string> call_id_of(const std::optional<Payload>& payload) {
  if (!payload) return std::nullopt;
  return payload->call_id();
}

void report(const char* step, const std::exception& error) {
  std::fprintf(stderr, "call relay: %s failed: %s\n", step, error.what());
}

}  // namespace

CallRelay::CallRelay(CallStore& calls, ConversationStore& conversations, Accounts& accounts,
                     realtime::ConnectionRegistry& connections, const Clock& clock)
    : calls_(calls),
      conversations_(conversations),
      accounts_(accounts),
      connections_(connections),
      clock_(clock) {
  // No socket is bound when the relay starts; the store's lose_all gets the start time.
  calls_.lose_all(now_millis(clock_));
}

Answer CallRelay::on_frame(const ConnectionInfo& connection, const DecodedFrame& frame) {
  const auto& type = frame.envelope.type();
  // One lock covers the dispatch, so the handlers below and the helpers they call all run under
  // mutex_.
  std::lock_guard lock(mutex_);
  if (type == "call.invite") return on_invite(connection, frame);
  if (type == "call.answer") return on_answer(connection, frame);
  if (type == "call.ice") return on_ice(connection, frame);
  if (type == "call.reject" || type == "call.hangup") return on_end(connection, frame);
  return refuse(frame.envelope.id(), "unknown_type", "The service does not take this frame.");
}

Answer CallRelay::on_invite(const ConnectionInfo& connection, const DecodedFrame& frame) {
  const auto& frame_id = frame.envelope.id();
  const auto payload = realtime::payload_as<CallInvite>(frame);
  if (!payload) return unreadable(frame_id);
  if (!valid_call_id(payload->call_id())) {
    return refuse(frame_id, "invalid_field", "The call id is malformed.");
  }
  if (payload->media() != "audio" && payload->media() != "video") {
    return refuse(frame_id, "invalid_field", "The media must be audio or video.");
  }
  if (payload->group() || payload->sfu()) {
    return refuse(frame_id, "unsupported", "This service offers no forwarding unit for calls.");
  }
  if (const auto existing = calls_.find(payload->call_id())) {
    // The send hook may repeat an invitation after a reconnect: the call goes on as it was.
    const bool repeat = existing->caller_id == connection.user_id &&
                        existing->caller_device_id == connection.device_id;
    // Only the same user on the same device counts as a repeat; any other sender using this id is
    // refused.
    if (!repeat) return refuse(frame_id, "call_exists", "A call with this id exists.");
    if (existing->state == "ended") return {};
    // A repeat binds the caller's new socket and clears its loss. If the callee's devices were
    // already reached, the caller is told again that they are ringing.
    auto& binding = bindings_[existing->id];
    binding.caller = connection.id;
    calls_.set_lost(existing->id, Side::caller, std::nullopt);
    if (existing->state == "ringing" && existing->callee_reached) {
      return {{ref_frame("call.ringing", existing->id)}, false};
    }
    return {};
  }
  auto conversation = conversations_.get(connection.user_id, payload->conversation_id());
  if (!conversation) return refuse(frame_id, conversation.failure());
  // Saved-message chats, groups and chats without exactly two members are all refused.
  if (conversation->saved || conversation->kind == "group" || conversation->members.size() != 2) {
    return refuse(frame_id, "not_one_to_one", "Only one-to-one chats can be called here.");
  }
  if (conversations_.chat_blocked(conversation->id, connection.user_id)) {
    return refuse(frame_id, blocked_chat());
  }
  Call call;
  call.id = payload->call_id();
  call.conversation_id = conversation->id;
  call.media = payload->media();
  call.state = "ringing";
  call.caller_id = connection.user_id;
  call.caller_device_id = connection.device_id;
  // The callee is the one member who is not the caller.
  for (const auto& member : conversation->members) {
    if (member.user_id != connection.user_id) call.callee_id = member.user_id;
  }
  if (!conversations_.admits(call.callee_id, connection.user_id, Guarded::calls)) {
    return refuse(frame_id, "calls_not_allowed", "This person does not take calls from you.");
  }
  call.offer_sdp = payload->sdp();
  call.created_at = now_millis(clock_);
  // Where the chat is still a message request nothing rings, and the caller learns nothing of
  // the callee's calls either.
  if (rings_callee(call) && calls_.busy(call.callee_id, call.id)) {
    // A busy callee still leaves a history row: the call is stored as ended, busy for the caller
    // and missed for the callee, without its offer.
    call.state = "ended";
    call.offer_sdp.clear();
    calls_.begin(call, "busy", "missed");
    return {{ref_frame("call.busy", call.id)}, false};
  }
  // begin can still refuse the id at this point, which is reported as an existing call.
  if (!calls_.begin(call, "ringing", "ringing")) {
    return refuse(frame_id, "call_exists", "A call with this id exists.");
  }
  bindings_[call.id].caller = connection.id;
  ring(call);
  return {};
}

bool CallRelay::rings_callee(const Call& call) {
  auto seen = conversations_.get(call.callee_id, call.conversation_id);
  // A conversation the callee cannot get also counts as not ringing.
  return seen && !seen->is_request;
}

std::string CallRelay::invite_frame(const Call& call) {
  CallInvite invite;
  invite.set_call_id(call.id);
  invite.set_conversation_id(call.conversation_id);
  invite.set_media(call.media);
  invite.set_sdp(call.offer_sdp);
  invite.set_caller_id(call.caller_id);
  auto caller = accounts_.user(call.caller_id);
  // The caller's display name is sent, else the username, else an empty name when the account is
  // not found.
  invite.set_caller_name(!caller                        ? std::string()
                         : caller->display_name.empty() ? caller->username
                                                        : caller->display_name);
  invite.set_sfu(false);
  return realtime::encode_frame("call.invite", call.id, &invite);
}

void CallRelay::ring(const Call& call) {
  if (!rings_callee(call)) return;
  const auto invite = invite_frame(call);
  bool reached = false;
  for (const auto& socket : connections_.sockets_of(call.callee_id)) {
    // send_to is called first so that every socket is tried, even after one has succeeded.
    reached = connections_.send_to(socket.id, invite) || reached;
  }
  // The caller hears call.ringing only once, the first time any callee socket takes the invite.
  if (!reached || call.callee_reached) return;
  calls_.mark_reached(call.id);
  send_side(call, Side::caller, ref_frame("call.ringing", call.id));
}

void CallRelay::send_side(const Call& call, Side side, const std::string& frame) {
  const auto& binding = bindings_[call.id];
  const auto socket = side == Side::caller ? binding.caller : binding.callee;
  // Connection id 0 means no socket is bound; a failed send takes the same path as an unbound
  // socket.
  if (socket != 0 && connections_.send_to(socket, frame)) return;
  const auto device =
      side == Side::caller ? std::optional(call.caller_device_id) : call.callee_device_id;
  // With no device recorded for that side, the frame is dropped.
  if (!device) return;
  auto& held = held_[*device];
  // Each device holds at most kMaxHeldFrames frames, each kept until now plus kReconnectGraceMs;
  // further frames are dropped.
  if (held.size() < kMaxHeldFrames) {
    held.push_back({now_millis(clock_) + kReconnectGraceMs, frame});
  }
}

void CallRelay::send_callee_sockets(const Call& call, const std::string& frame) {
  for (const auto& socket : connections_.sockets_of(call.callee_id)) {
    connections_.send_to(socket.id, frame);
  }
}

// Every callee socket except keep is told, with the reason, that the call ended, so the other
// devices stop ringing.
void CallRelay::release_callee_sockets(const Call& call, ConnectionId keep,
                                       const std::string& reason) {
  const auto frame = hangup_frame(call.id, reason, call.callee_id);
  for (const auto& socket : connections_.sockets_of(call.callee_id)) {
    if (socket.id != keep) connections_.send_to(socket.id, frame);
  }
}

void CallRelay::finish(const Call& call, const std::string& caller_status,
                       const std::string& callee_status, const std::vector<Notice>& notices) {
  // Stored first: a party told of the end may read the history at once.
  calls_.end(call.id, caller_status, callee_status, now_millis(clock_));
  // While ringing no callee socket is bound, so callee notices go to all callee sockets, and only
  // if the call rang for them at all.
  for (const auto& [side, frame] : notices) {
    if (side == Side::callee && call.state == "ringing") {
      if (rings_callee(call)) send_callee_sockets(call, frame);
    } else {
      send_side(call, side, frame);
    }
  }
  // The binding is erased last because send_side reads it.
  bindings_.erase(call.id);
}

Answer CallRelay::on_answer(const ConnectionInfo& connection, const DecodedFrame& frame) {
  const auto& frame_id = frame.envelope.id();
  const auto payload = realtime::payload_as<CallAnswer>(frame);
  if (!payload) return unreadable(frame_id);
  const auto call = calls_.find(payload->call_id());
  // An answer is taken only for a ringing call, only from the callee, and only when it rang for
  // them; anything else gets the uniform not_in_call.
  if (!call || call->state != "ringing" || connection.user_id != call->callee_id ||
      !rings_callee(*call)) {
    return not_in_call(frame_id);
  }
  if (payload->sdp().empty()) {
    return refuse(frame_id, "invalid_field", "The answer needs its session description.");
  }
  // A refusal from the store here is also reported as not_in_call.
  if (!calls_.answer(call->id, connection.device_id, now_millis(clock_))) {
    return not_in_call(frame_id);
  }
  auto& binding = bindings_[call->id];
  binding.callee = connection.id;
  // Early candidates are only replayed to callee devices that connect while ringing, so they are
  // no longer needed once a device answers.
  binding.early_candidates.clear();
  CallAnswer answer;
  answer.set_call_id(call->id);
  answer.set_sdp(payload->sdp());
  send_side(*call, Side::caller, realtime::encode_frame("call.answer", {}, &answer));
  // The answering socket is kept, and the callee's other sockets get a hangup with
  // answered_elsewhere.
  release_callee_sockets(*call, connection.id, "answered_elsewhere");
  return {};
}

Answer CallRelay::on_ice(const ConnectionInfo& connection, const DecodedFrame& frame) {
  const auto& frame_id = frame.envelope.id();
  const auto payload = realtime::payload_as<CallIce>(frame);
  if (!payload) return unreadable(frame_id);
  const auto call = calls_.find(payload->call_id());
  if (!call || call->state == "ended") return not_in_call(frame_id);
  CallIce candidate;
  candidate.set_call_id(call->id);
  candidate.set_candidate(payload->candidate());
  candidate.set_sdp_mid(payload->sdp_mid());
  candidate.set_sdp_mline_index(payload->sdp_mline_index());
  const auto relayed = realtime::encode_frame("call.ice", {}, &candidate);
  auto& binding = bindings_[call->id];
  // Candidates from the caller's bound socket go to the answering side once the call is active.
  // While ringing, they go to every callee socket and are also kept, up to kMaxEarlyCandidates,
  // for callee devices that connect later.
  if (connection.id == binding.caller) {
    if (call->state == "active") {
      send_side(*call, Side::callee, relayed);
    } else if (rings_callee(*call)) {
      send_callee_sockets(*call, relayed);
      if (binding.early_candidates.size() < kMaxEarlyCandidates) {
        binding.early_candidates.push_back(relayed);
      }
    }
    return {};
  }
  // Before its answer arrives only the callee's own devices may trickle; after it, only the
  // socket that answered.
  const bool callee_side =
      connection.user_id == call->callee_id &&
      (call->state == "ringing" ? rings_callee(*call) : connection.id == binding.callee);
  // Anyone else, including the caller on a socket that is not bound, gets not_in_call.
  if (!callee_side) return not_in_call(frame_id);
  send_side(*call, Side::caller, relayed);
  return {};
}

Answer CallRelay::on_end(const ConnectionInfo& connection, const DecodedFrame& frame) {
  const auto& frame_id = frame.envelope.id();
  // "call.hangup" carries more fields than "call.reject"; both start with the call id.
  const auto call_id = frame.envelope.type() == "call.hangup"
                           ? call_id_of(realtime::payload_as<CallHangup>(frame))
                           : call_id_of(realtime::payload_as<CallRef>(frame));
  if (!call_id) return unreadable(frame_id);
  const auto call = calls_.find(*call_id);
  if (!call || call->state == "ended") return not_in_call(frame_id);
  const auto binding = bindings_[call->id];
  const bool ringing = call->state == "ringing";
  // The caller's bound socket may end the call in either state: a ringing call becomes cancelled
  // for the caller and missed for the callee, and an active one becomes ended for both.
  if (connection.id == binding.caller) {
    const Notice hangup{Side::callee, hangup_frame(call->id, {}, call->caller_id)};
    if (ringing) {
      finish(*call, "cancelled", "missed", {hangup});
    } else {
      finish(*call, "ended", "ended", {hangup});
    }
    return {};
  }
  if (ringing && connection.user_id == call->callee_id && rings_callee(*call)) {
    // One device declining declines for all of them.
    finish(*call, "rejected", "rejected", {{Side::caller, ref_frame("call.reject", call->id)}});
    // Here too the socket that declined is skipped.
    release_callee_sockets(*call, connection.id, "declined_elsewhere");
    return {};
  }
  // Once the call is active, only the socket that answered may hang up for the callee.
  if (!ringing && connection.id == binding.callee) {
    finish(*call, "ended", "ended", {{Side::caller, hangup_frame(call->id, {}, call->callee_id)}});
    return {};
  }
  // Every other sender, including a callee device that did not answer, gets not_in_call.
  return not_in_call(frame_id);
}

void CallRelay::opened(const ConnectionInfo& connection) {
  std::lock_guard lock(mutex_);
  try {
    // Held frames are sent only while still within their time, and then the device's whole queue
    // is dropped.
    if (const auto held = held_.find(connection.device_id); held != held_.end()) {
      const auto now = now_millis(clock_);
      for (const auto& kept : held->second) {
        if (kept.until > now) connections_.send_to(connection.id, kept.frame);
      }
      held_.erase(held);
    }
    for (const auto& call : calls_.live()) {
      auto& binding = bindings_[call.id];
      if (connection.user_id == call.caller_id) {
        // A caller socket is rebound only on the device that placed the call, and only when no
        // caller socket is bound.
        if (connection.device_id != call.caller_device_id || binding.caller != 0) continue;
        binding.caller = connection.id;
        calls_.set_lost(call.id, Side::caller, std::nullopt);
        if (call.state == "ringing" && call.callee_reached) {
          connections_.send_to(connection.id, ref_frame("call.ringing", call.id));
        }
      } else if (connection.user_id == call.callee_id) {
        // A callee device that connects while ringing gets the invite and the early candidates,
        // and its arrival may be the first time the callee is reached.
        if (call.state == "ringing") {
          if (!rings_callee(call)) continue;
          connections_.send_to(connection.id, invite_frame(call));
          for (const auto& candidate : binding.early_candidates) {
            connections_.send_to(connection.id, candidate);
          }
          if (!call.callee_reached) {
            calls_.mark_reached(call.id);
            send_side(call, Side::caller, ref_frame("call.ringing", call.id));
          }
        } else if (connection.device_id == call.callee_device_id && binding.callee == 0) {
          binding.callee = connection.id;
          calls_.set_lost(call.id, Side::callee, std::nullopt);
        }
      }
    }
  } catch (const std::exception& error) {
    // Errors are logged and swallowed, so an exception does not leave this method.
    report("a socket's opening", error);
  }
}

void CallRelay::closed(const ConnectionInfo& connection) {
  std::lock_guard lock(mutex_);
  try {
    const auto now = now_millis(clock_);
    // One connection may be bound in several calls; each match is unbound and stamped with the
    // loss time that tick checks.
    for (auto& [call_id, binding] : bindings_) {
      if (binding.caller == connection.id) {
        binding.caller = 0;
        calls_.set_lost(call_id, Side::caller, now);
      }
      if (binding.callee == connection.id) {
        binding.callee = 0;
        calls_.set_lost(call_id, Side::callee, now);
      }
    }
  } catch (const std::exception& error) {
    report("a socket's close", error);
  }
}

void CallRelay::tick() {
  std::lock_guard lock(mutex_);
  const auto now = now_millis(clock_);
  const auto gone = [now](const std::optional<std::int64_t>& lost_at) {
    // Example: for a loss at time t, the side counts as gone from the first tick at t plus
    // kReconnectGraceMs or later.
    return lost_at && now - *lost_at >= kReconnectGraceMs;
  };
  for (const auto& call : calls_.live()) {
    const bool ringing = call.state == "ringing";
    // A ringing call past kRingTimeoutMs is missed for both parties whatever its sockets are
    // doing, and both sides get the timeout hangup.
    if (ringing && now - call.created_at >= kRingTimeoutMs) {
      const auto hangup = hangup_frame(call.id, "timeout", {});
      finish(call, "missed", "missed", {{Side::caller, hangup}, {Side::callee, hangup}});
    } else if (gone(call.caller_lost_at)) {
      const Notice hangup{Side::callee, hangup_frame(call.id, "disconnected", call.caller_id)};
      if (ringing) {
        finish(call, "cancelled", "missed", {hangup});
      } else {
        finish(call, "ended", "ended", {hangup});
      }
    } else if (!ringing && gone(call.callee_lost_at)) {
      finish(call, "ended", "ended",
             {{Side::caller, hangup_frame(call.id, "disconnected", call.callee_id)}});
    }
  }
  // Expired held frames are pruned, and a device with none left is removed from held_.
  for (auto held = held_.begin(); held != held_.end();) {
    std::erase_if(held->second, [now](const Held& kept) { return kept.until <= now; });
    held = held->second.empty() ? held_.erase(held) : std::next(held);
  }
}

}  // namespace tavu::service::calls
