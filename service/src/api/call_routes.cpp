/*
 * Serves a signed-in caller's call history and ICE settings over HTTP. Both GET handlers resolve
 * the caller with require_caller and return its failure reply if that fails. History entries from
 * CallStore pass through entry_json, which turns the store's millisecond timestamps into ISO 8601
 * text. The ICE reply comes from calls::ice_config_json, given the settings, the caller's id and
 * the clock's current seconds.
 */
#include "api/call_routes.h"

#include <algorithm>

#include "api/replies.h"
#include "util/clock.h"

namespace tavu::service {
namespace {

nlohmann::json entry_json(const calls::CallEntry& entry) {
  // Whole seconds between answer and end, truncated and never negative, and 0 when either time is
  // missing, as for an unanswered call. Example: answered at 10 000 ms and ended at 75 500 ms
  // gives 65.
  const auto duration =
      entry.answered_at && entry.ended_at
          ? std::max<std::int64_t>(0, (*entry.ended_at - *entry.answered_at) / 1000)
          : 0;
  nlohmann::json out{
      {"id", entry.id},
      {"conversation_id", entry.conversation_id},
      {"media", entry.media},
      {"direction", entry.direction},
      {"status", entry.status},
      {"peer_status", entry.peer_status},
      {"peer",
       {{"id", entry.peer_id},
        {"username", entry.peer_username},
        {"display_name", entry.peer_display_name}}},
      {"duration_sec", duration},
      {"created_at", iso8601(entry.created_at / 1000)},
  };
  // These keys are present only when the time is set, while created_at is always written.
  if (entry.answered_at) out["answered_at"] = iso8601(*entry.answered_at / 1000);
  if (entry.ended_at) out["ended_at"] = iso8601(*entry.ended_at / 1000);
  return out;
}

}  // namespace

void add_call_routes(Router& router, Services& services, calls::CallStore& calls,
                     const calls::IceSettings& ice) {
  router.add("GET", "/v1/calls", [&services, &calls](const Request& request, const PathParams&) {
    auto caller = require_caller(services, request);
    if (!caller) return failure_reply(caller.failure());
    auto out = nlohmann::json::array();
    for (const auto& entry : calls.history(caller->user_id)) out.push_back(entry_json(entry));
    return json_reply({{"calls", out}});
  });
  router.add("GET", "/v1/calls/ice", [&services, &ice](const Request& request, const PathParams&) {
    auto caller = require_caller(services, request);
    if (!caller) return failure_reply(caller.failure());
    return json_reply(calls::ice_config_json(ice, caller->user_id, services.clock.now_seconds()));
  });
}

}  // namespace tavu::service
