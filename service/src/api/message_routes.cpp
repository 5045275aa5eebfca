/*
 * Serves a conversation's messages over REST: paged history, the shared tab view and sending.
 * Reads go from MessageStore into JSON through page_json. A send is validated and stored. Unless
 * the store marks it as a duplicate, it is then published to the realtime relay. message_json is
 * the single serializer that both reads and sends use.
 */
#include <charconv>

#include "api/conversation_routes.h"
#include "api/replies.h"
#include "messages/times.h"
#include "realtime/flood.h"

namespace tavu::service {
namespace {

// Field for field the "msg.new" payload; empty optional texts are left out as on the wire.
nlohmann::json message_json(const Message& message) {
  nlohmann::json out{{"id", message.id},
                     {"conversation_id", message.conversation_id},
                     {"sender_id", message.sender_id},
                     {"sender_device_id", message.sender_device_id},
                     {"seq", message.seq},
                     {"client_id", message.client_id},
                     {"kind", message.kind},
                     {"body", message.body},
                     {"created_at", iso8601_millis(message.created_at)}};
  for (const auto& [name, value] : {std::pair{"ciphertext", &message.ciphertext},
                                    {"reply_to", &message.reply_to},
                                    {"ratchet_header", &message.ratchet_header}}) {
    if (!value->empty()) out[name] = *value;
  }
  // deleted_at and expires_at likewise appear only when set, in the same millisecond ISO form as
  // created_at.
  if (message.deleted_at) out["deleted_at"] = iso8601_millis(*message.deleted_at);
  if (message.expires_at) out["expires_at"] = iso8601_millis(*message.expires_at);
  return out;
}

nlohmann::json page_json(const MessageStore::Page& page) {
  auto out = nlohmann::json::array();
  for (const auto& message : page.messages) out.push_back(message_json(message));
  // has_more is passed on from the store unchanged, and messages keep the store's order.
  return {{"messages", out}, {"has_more", page.has_more}};
}

// A positive whole number from the query, when present.
Result<std::optional<std::int64_t>> query_number(const Request& request, const char* name) {
  const auto found = request.query.find(name);
  // An absent or empty value gives an empty optional rather than an error, so '?limit=' means the
  // default.
  if (found == request.query.end() || found->second.empty()) {
    return std::optional<std::int64_t>();
  }
  std::int64_t value = 0;
  const auto& text = found->second;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // '0', '-5', '3x' and values beyond the int64 range are all refused with invalid_query.
  if (error != std::errc() || end != text.data() + text.size() || value < 1) {
    return bad_request(std::string("Query parameter '") + name + "' must be a positive number.",
                       "invalid_query");
  }
  return std::optional<std::int64_t>(value);
}

Response page(Services& services, MessageStore& messages, const Request& request,
              const PathParams& params) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto before = query_number(request, "before_seq");
  if (!before) return failure_reply(before.failure());
  auto limit = query_number(request, "limit");
  if (!limit) return failure_reply(limit.failure());
  // A missing limit uses kDefaultPage, and larger values are clamped to kMaxPage before the cast.
  // This keeps a value like 9000000000 from wrapping when it is converted to int.
  const auto size = static_cast<int>(
      std::min<std::int64_t>(limit->value_or(MessageStore::kDefaultPage), MessageStore::kMaxPage));
  // before_seq is passed on as an optional, and the store decides where an absent one starts.
  auto found = messages.page(caller->user_id, params.at("conv"), *before, size);
  if (!found) return failure_reply(found.failure());
  return json_reply(page_json(*found));
}

Response shared(Services& services, MessageStore& messages, const Request& request,
                const PathParams& params) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto before = query_number(request, "before_seq");
  if (!before) return failure_reply(before.failure());
  const auto tab = request.query.find("tab");
  auto found = messages.shared(caller->user_id, params.at("conv"),
                               tab == request.query.end() ? "" : tab->second, *before);
  if (!found) return failure_reply(found.failure());
  return json_reply(page_json(*found));
}

Response post(Services& services, MessageStore& messages, realtime::MessageRelay& relay,
              const Request& request, const PathParams& params) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // The socket's flood budget: sending over REST instead does not double it.
  const auto flood = realtime::flood_key(caller->user_id);
  // The budget is checked before the body is parsed, so a malformed send still spends budget.
  if (auto budget = within_limit(services, flood, realtime::kFloodLimit); !budget) {
    return failure_reply(budget.failure());
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  NewMessage draft;
  draft.conversation_id = params.at("conv");
  // The payload-like fields are capped at kMaxRequestBytes, while client_id, kind and reply_to are
  // capped at 1024.
  const auto limit = MessageStore::kMaxRequestBytes;
  for (const auto& [name, field, max] :
       {std::tuple{"client_id", &draft.client_id, std::size_t{1024}},
        {"kind", &draft.kind, std::size_t{1024}},
        {"body", &draft.body, limit},
        {"ciphertext", &draft.ciphertext, limit},
        {"reply_to", &draft.reply_to, std::size_t{1024}},
        {"ratchet_header", &draft.ratchet_header, limit}}) {
    auto value = optional_text(*body, name, max);
    if (!value) return failure_reply(value.failure());
    // Absent, null and empty fields all leave the draft's member untouched, so sending an empty
    // string behaves the same as leaving the field out.
    if (*value && !(*value)->empty()) *field = **value;
  }
  auto stored = messages.send(*caller, draft);
  if (!stored) return failure_reply(stored.failure());
  // The store may report a send as a duplicate. That send is answered 200 with the stored message
  // and not published again, so a retry does not reach sockets twice. A new message gets 201.
  if (stored->duplicate) return json_reply({{"message", message_json(stored->message)}});
  relay.publish(stored->message);
  return json_reply({{"message", message_json(stored->message)}}, 201);
}

}  // namespace

void add_message_routes(Router& router, Services& services, MessageStore& messages,
                        realtime::MessageRelay& relay) {
  // These short aliases are captured by reference, so the services, store and relay must outlive
  // the router.
  auto& s = services;
  auto& m = messages;
  auto& r = relay;
  router.add("GET", "/v1/conversations/{conv}/messages",
             [&s, &m](const Request& request, const PathParams& params) {
               return page(s, m, request, params);
             });
  router.add("GET", "/v1/conversations/{conv}/shared",
             [&s, &m](const Request& request, const PathParams& params) {
               return shared(s, m, request, params);
             });
  router.add("POST", "/v1/conversations/{conv}/messages",
             [&s, &m, &r](const Request& request, const PathParams& params) {
               return post(s, m, r, request, params);
             });
}

}  // namespace tavu::service
