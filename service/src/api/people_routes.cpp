#include "api/conversation_routes.h"
#include "api/replies.h"
#include "messages/times.h"

namespace tavu::service {
namespace {

nlohmann::json person_json(const Person& person) {
  // Friendships do not exist in this service yet: every relation is "none".
  return {{"id", person.id},
          {"username", person.username},
          {"display_name", person.display_name},
          {"identity_pubkey",
           person.identity_pubkey ? nlohmann::json(*person.identity_pubkey) : nlohmann::json()},
          {"relation", "none"}};
}

Response search(Services& services, PeopleDirectory& people, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  const auto query = request.query.find("q");
  auto found = people.search(caller->user_id, query == request.query.end() ? "" : query->second);
  if (!found) return failure_reply(found.failure());
  auto out = nlohmann::json::array();
  for (const auto& person : *found) out.push_back(person_json(person));
  return json_reply({{"users", out}});
}

Response presence(Services& services, PeopleDirectory& people,
                  const realtime::RealtimeService& realtime, const Request& request,
                  const PathParams& params) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  const auto& user_id = params.at("user");
  // Presence is for those the user accepted; to anyone else the user is not revealed to exist.
  if (user_id != caller->user_id && !people.sees_presence(caller->user_id, user_id)) {
    return failure_reply({404, "user_not_found", "No such user."});
  }
  const auto now = realtime.presence_of(user_id);
  nlohmann::json out{{"state", now.state.online ? "online" : "offline"}};
  if (!now.state.online && now.state.last_seen) {
    out["last_seen"] = iso8601_millis(*now.state.last_seen);
  }
  if (now.device_id) {
    if (auto platform = people.device_platform(*now.device_id)) out["platform"] = *platform;
  }
  return json_reply({{"presence", out}});
}

}  // namespace

void add_people_routes(Router& router, Services& services, PeopleDirectory& people,
                       const realtime::RealtimeService& realtime) {
  auto& s = services;
  auto& p = people;
  auto& r = realtime;
  router.add("GET", "/v1/users/search",
             [&s, &p](const Request& request, const PathParams&) { return search(s, p, request); });
  router.add("GET", "/v1/users/{user}/presence",
             [&s, &p, &r](const Request& request, const PathParams& params) {
               return presence(s, p, r, request, params);
             });
}

}  // namespace tavu::service
