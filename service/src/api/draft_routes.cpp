/*
 * Exposes the caller's message drafts. GET /v1/drafts lists every stored draft as a conversation
 * id and a body. PUT /v1/conversations/{conv}/draft stores one conversation's text through
 * DraftStore::put. Both routes resolve the caller first and key drafts by the caller's user id.
 */
#include "api/conversation_routes.h"
#include "api/replies.h"

namespace tavu::service {
namespace {

// Four bytes per character at most, before the cut to 4 096 characters.
constexpr std::size_t kMaxDraftBytes = 4 * 4 * DraftStore::kMaxCharacters;

Response list(Services& services, DraftStore& drafts, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto out = nlohmann::json::array();
  for (const auto& draft : drafts.list(caller->user_id)) {
    out.push_back({{"conversation_id", draft.conversation_id}, {"body", draft.body}});
  }
  return json_reply({{"drafts", out}});
}

Response put(Services& services, DraftStore& drafts, const Request& request,
             const PathParams& params) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  // The route only caps the raw byte length at kMaxDraftBytes, and the character limit itself is
  // left to DraftStore::put.
  auto text = required_text(*body, "body", kMaxDraftBytes);
  if (!text) return failure_reply(text.failure());
  // The path value is passed on unchecked, and any failure from put is returned unchanged.
  auto stored = drafts.put(caller->user_id, params.at("conv"), *text);
  if (!stored) return failure_reply(stored.failure());
  return json_reply({{"ok", true}});
}

}  // namespace

void add_draft_routes(Router& router, Services& services, DraftStore& drafts) {
  auto& s = services;
  auto& d = drafts;
  router.add("GET", "/v1/drafts",
             [&s, &d](const Request& request, const PathParams&) { return list(s, d, request); });
  router.add("PUT", "/v1/conversations/{conv}/draft",
             [&s, &d](const Request& request, const PathParams& params) {
               return put(s, d, request, params);
             });
}

}  // namespace tavu::service
