/*
 * Turns HTTP requests on /v1/conversations into ConversationStore calls and renders the results
 * with conversation_json. Each handler resolves the caller first, then checks the JSON body field
 * by field and returns the first failure as its reply; only then does it touch the store.
 * add_conversation_routes binds the handlers to the shared Services and store through lambdas that
 * capture by reference, so both must outlive the router. Each reply shows conversations from the
 * caller's side, since conversation_json takes the caller's id.
 */
#include "api/conversation_routes.h"

#include "api/replies.h"
#include "messages/times.h"
#include "util/clock.h"

namespace tavu::service {
namespace {

// Every group reaches its members at once; a spammer is slowed down.
constexpr RateLimit kGroupCreateLimit{20, 60 * 60};

// An absent value becomes JSON null rather than a missing key, so clients always see the field.
nlohmann::json optional_json(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

nlohmann::json member_json(const Member& member) {
  return {{"id", member.user_id},
          {"username", member.username},
          {"display_name", member.display_name},
          {"identity_pubkey", optional_json(member.identity_pubkey)},
          {"role", member.role}};
}

// Times here are milliseconds and go through iso8601_millis, and an absent time becomes null.
nlohmann::json optional_time(const std::optional<std::int64_t>& millis) {
  return millis ? nlohmann::json(iso8601_millis(*millis)) : nlohmann::json();
}

// The kind string decides the shape: only groups carry a description, and only non-groups get peer
// and peer_read_seq.
nlohmann::json conversation_json(const Conversation& conversation, const std::string& user_id) {
  auto members = nlohmann::json::array();
  for (const auto& member : conversation.members) members.push_back(member_json(member));
  auto seal_keys = nlohmann::json::array();
  // A seal key's created_at goes through iso8601, not iso8601_millis, unlike the conversation's
  // own times.
  for (const auto& key : conversation.seal_keys) {
    seal_keys.push_back({{"user_id", key.user_id},
                         {"device_id", key.device_id},
                         {"identity_pubkey", key.identity_pubkey},
                         {"live", key.live},
                         {"v2", key.v2},
                         {"platform", key.platform},
                         {"created_at", iso8601(key.created_at)}});
  }
  // pinned is derived from pinned_at being set, so the two cannot disagree.
  nlohmann::json out{{"id", conversation.id},
                     {"type", conversation.kind},
                     {"title", conversation.title},
                     {"encrypted", conversation.encrypted},
                     {"my_role", conversation.my_role},
                     {"created_at", iso8601_millis(conversation.created_at)},
                     {"last_message_at", optional_time(conversation.last_message_at)},
                     {"last_seq", conversation.last_seq},
                     {"unread", conversation.unread},
                     {"unread_mentions", conversation.unread_mentions},
                     {"saved", conversation.saved},
                     {"is_request", conversation.is_request},
                     {"disappear_sec", conversation.disappear_sec},
                     {"muted", conversation.settings.muted},
                     {"archived", conversation.settings.archived},
                     {"pinned", conversation.settings.pinned_at.has_value()},
                     {"pinned_at", optional_time(conversation.settings.pinned_at)},
                     {"theme", conversation.settings.theme},
                     {"members", members},
                     {"seal_keys", seal_keys}};
  if (conversation.kind == "group") out["description"] = conversation.description;
  // The preview key is left out, not set to null, when there is none.
  if (conversation.last_message_preview) {
    out["last_message_preview"] = *conversation.last_message_preview;
  }
  if (conversation.kind != "group") {
    // Every member other than the caller is written to the same keys, so with several the last one
    // wins, and if the caller is the only member no peer is written.
    for (const auto& member : conversation.members) {
      if (member.user_id == user_id) continue;
      out["peer"] = member_json(member);
      out["peer_read_seq"] = member.read_seq;
    }
  }
  return out;
}

Response open_direct(Services& services, ConversationStore& conversations, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto peer = required_text(*body, "user_id", 128);
  if (!peer) return failure_reply(peer.failure());
  auto secret = optional_flag(*body, "secret");
  if (!secret) return failure_reply(secret.failure());
  // secret is passed through as parsed. The store reports whether it made a new conversation or
  // found an existing one, which picks 201 or 200.
  auto opened = conversations.open_direct(caller->user_id, *peer, *secret);
  if (!opened) return failure_reply(opened.failure());
  return json_reply({{"conversation", conversation_json(opened->conversation, caller->user_id)}},
                    opened->created ? 201 : 200);
}

Response open_saved(Services& services, ConversationStore& conversations, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // open_saved returns a conversation directly rather than a Result, so this route has no failure
  // path after the caller check.
  return json_reply({{"conversation", conversation_json(conversations.open_saved(caller->user_id),
                                                        caller->user_id)}});
}

// An absent or null 'user_ids' means no invitees. Otherwise it must be an array of at most
// kMaxGroupInvitees + 1 entries, each a non-empty string of up to 128 bytes. Order is kept and
// duplicates are not removed here.
Result<std::vector<std::string>> user_ids(const nlohmann::json& body) {
  const auto found = body.find("user_ids");
  std::vector<std::string> ids;
  if (found == body.end() || found->is_null()) return ids;
  if (!found->is_array() || found->size() > ConversationStore::kMaxGroupInvitees + 1) {
    return bad_request("Field 'user_ids' must be a list of at most 256 user ids.", "invalid_field");
  }
  for (const auto& id : *found) {
    if (!id.is_string() || id.get_ref<const std::string&>().empty() ||
        id.get_ref<const std::string&>().size() > 128) {
      return bad_request("Field 'user_ids' must hold user ids.", "invalid_field");
    }
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

Response create_group(Services& services, ConversationStore& conversations,
                      const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // The limit is keyed by user id and checked before the body is parsed, so a request later
  // rejected for its body still passes through within_limit.
  if (auto limit = within_limit(services, "group-create|" + caller->user_id, kGroupCreateLimit);
      !limit) {
    return failure_reply(limit.failure());
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  // The route caps the raw text at four times ConversationStore::kMaxTitle, and any tighter rule
  // on the title is left to create_group.
  auto title = required_text(*body, "title", 4 * ConversationStore::kMaxTitle);
  if (!title) return failure_reply(title.failure());
  auto invitees = user_ids(*body);
  if (!invitees) return failure_reply(invitees.failure());
  auto encrypted = optional_flag(*body, "encrypted");
  if (!encrypted) return failure_reply(encrypted.failure());
  auto group = conversations.create_group(caller->user_id, *title, *invitees, *encrypted);
  if (!group) return failure_reply(group.failure());
  return json_reply({{"conversation", conversation_json(*group, caller->user_id)}}, 201);
}

Response list(Services& services, ConversationStore& conversations, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto out = nlohmann::json::array();
  for (const auto& conversation : conversations.list(caller->user_id)) {
    out.push_back(conversation_json(conversation, caller->user_id));
  }
  return json_reply({{"conversations", out}});
}

Response one(Services& services, ConversationStore& conversations, const Request& request,
             const PathParams& params) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // The store gets the caller's id along with the path id, so access and the caller-specific
  // fields are settled by get, and its failure is returned unchanged.
  auto conversation = conversations.get(caller->user_id, params.at("conv"));
  if (!conversation) return failure_reply(conversation.failure());
  return json_reply({{"conversation", conversation_json(*conversation, caller->user_id)}});
}

}  // namespace

void add_conversation_routes(Router& router, Services& services, ConversationStore& conversations) {
  auto& s = services;
  auto& c = conversations;
  // The three fixed paths are POST while the {conv} path is GET, so a conversation id such as
  // "group" cannot be confused with them.
  router.add(
      "POST", "/v1/conversations/direct",
      [&s, &c](const Request& request, const PathParams&) { return open_direct(s, c, request); });
  router.add(
      "POST", "/v1/conversations/saved",
      [&s, &c](const Request& request, const PathParams&) { return open_saved(s, c, request); });
  router.add(
      "POST", "/v1/conversations/group",
      [&s, &c](const Request& request, const PathParams&) { return create_group(s, c, request); });
  router.add("GET", "/v1/conversations",
             [&s, &c](const Request& request, const PathParams&) { return list(s, c, request); });
  router.add("GET", "/v1/conversations/{conv}",
             [&s, &c](const Request& request, const PathParams& params) {
               return one(s, c, request, params);
             });
}

}  // namespace tavu::service
