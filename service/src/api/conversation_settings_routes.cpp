/*
 * Maps the per-conversation settings routes onto ConversationSettings member functions. Flag
 * routes share set_flag, which reads one boolean body field and calls a Change member pointer.
 * Body-less routes share act, which calls an Action pointer, and theme and disappear have their
 * own parsers. Every handler resolves the caller first, passes the caller's id and the {conv} path
 * value, and answers through done.
 */
#include "api/conversation_routes.h"
#include "api/replies.h"

namespace tavu::service {
namespace {

using Change = Status (ConversationSettings::*)(const std::string&, const std::string&, bool);

// Turns a Status into either its failure reply or the same success body, {"ok": true}, for every
// route here.
Response done(const Status& status) {
  if (!status) return failure_reply(status.failure());
  return json_reply({{"ok", true}});
}

// The routes that turn one flag of the body on or off.
Response set_flag(Services& services, ConversationSettings& settings, const Request& request,
                  const PathParams& params, const char* field, Change change) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto flag = required_flag(*body, field);
  if (!flag) return failure_reply(flag.failure());
  // Example: POST /v1/conversations/abc/mute with {"muted": true} calls set_muted(caller id,
  // "abc", true).
  return done((settings.*change)(caller->user_id, params.at("conv"), *flag));
}

Response set_theme(Services& services, ConversationSettings& settings, const Request& request,
                   const PathParams& params) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  // Up to 32 bytes of text, and which themes exist is left to set_theme.
  auto theme = required_text(*body, "theme", 32);
  if (!theme) return failure_reply(theme.failure());
  return done(settings.set_theme(caller->user_id, params.at("conv"), *theme));
}

Response set_disappear(Services& services, ConversationSettings& settings, const Request& request,
                       const PathParams& params) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  const auto seconds = body->find("seconds");
  // Only a JSON integer is accepted, so 30.5 or "30" is rejected here, and the allowed range of
  // seconds is left to set_disappear.
  if (seconds == body->end() || !seconds->is_number_integer()) {
    return failure_reply(bad_request("Field 'seconds' must be a whole number.", "invalid_field"));
  }
  return done(
      settings.set_disappear(caller->user_id, params.at("conv"), seconds->get<std::int64_t>()));
}

// The routes without a body.
using Action = Status (ConversationSettings::*)(const std::string&, const std::string&);

Response act(Services& services, ConversationSettings& settings, const Request& request,
             const PathParams& params, Action action) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // No body is read, so any body sent with these routes is ignored.
  return done((settings.*action)(caller->user_id, params.at("conv")));
}

}  // namespace

void add_conversation_settings_routes(Router& router, Services& services,
                                      ConversationSettings& settings) {
  auto& s = services;
  auto& c = settings;
  // field and change are captured by value because the route lambda outlives this helper call, and
  // name is used only to build the path.
  const auto flag_route = [&](const char* name, const char* field, Change change) {
    router.add("POST", std::string("/v1/conversations/{conv}/") + name,
               [&s, &c, field, change](const Request& request, const PathParams& params) {
                 return set_flag(s, c, request, params, field, change);
               });
  };
  flag_route("mute", "muted", &ConversationSettings::set_muted);
  flag_route("archive", "archived", &ConversationSettings::set_archived);
  flag_route("pin", "pinned", &ConversationSettings::set_pinned);
  const auto action_route = [&](const char* path, Action action) {
    router.add("POST", std::string("/v1/conversations/{conv}/") + path,
               [&s, &c, action](const Request& request, const PathParams& params) {
                 return act(s, c, request, params, action);
               });
  };
  action_route("unread", &ConversationSettings::mark_unread);
  action_route("clear", &ConversationSettings::clear);
  // The path holds a slash, giving /v1/conversations/{conv}/request/accept.
  action_route("request/accept", &ConversationSettings::accept_request);
  router.add("POST", "/v1/conversations/{conv}/theme",
             [&s, &c](const Request& request, const PathParams& params) {
               return set_theme(s, c, request, params);
             });
  router.add("POST", "/v1/conversations/{conv}/disappear",
             [&s, &c](const Request& request, const PathParams& params) {
               return set_disappear(s, c, request, params);
             });
}

}  // namespace tavu::service
