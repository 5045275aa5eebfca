/*
 * Serves reading and partial updating of the caller's privacy settings. change_of turns a PATCH
 * body into a PrivacyChange with only the named fields set, and refuses the whole body on the
 * first bad or unknown field. PrivacyStore applies the change and returns the full settings, which
 * privacy_json renders for both routes.
 */
#include "api/conversation_routes.h"
#include "api/replies.h"

namespace tavu::service {
namespace {

// default_secret_chats appears only when set, and the audiences are sent by name.
nlohmann::json privacy_json(const PrivacySettings& settings) {
  nlohmann::json out{{"last_seen", audience_name(settings.last_seen)},
                     {"profile_photo", audience_name(settings.profile_photo)},
                     {"group_invites", audience_name(settings.group_invites)},
                     {"calls", audience_name(settings.calls)},
                     {"default_disappear_sec", settings.default_disappear_sec},
                     {"read_receipts", settings.read_receipts},
                     {"typing", settings.typing},
                     {"find_by_phone", settings.find_by_phone},
                     {"find_by_username", settings.find_by_username}};
  if (settings.default_secret_chats) out["default_secret_chats"] = *settings.default_secret_chats;
  return out;
}

// For example, name "typing" and what "true or false" give "Field 'typing' must be true or
// false.".
Failure invalid_field(const std::string& name, const std::string& what) {
  return bad_request("Field '" + name + "' must be " + what + ".", "invalid_field");
}

// A linear search of the pairs for name, returning the pointer paired with it or nullptr.
template <typename T>
T* field_named(std::initializer_list<std::pair<const char*, T*>> fields, const std::string& name) {
  for (const auto& [field, value] : fields) {
    if (name == field) return value;
  }
  return nullptr;
}

// Every field named is checked before anything is stored; an unknown one is refused, so that
// a misspelt choice never looks saved.
Result<PrivacyChange> change_of(const nlohmann::json& body) {
  PrivacyChange change;
  // These pointers aim into change, so a match writes straight into the optional that the store
  // reads.
  const std::initializer_list<std::pair<const char*, std::optional<Audience>*>> audiences{
      {"last_seen", &change.last_seen},
      {"profile_photo", &change.profile_photo},
      {"group_invites", &change.group_invites},
      {"calls", &change.calls}};
  const std::initializer_list<std::pair<const char*, std::optional<bool>*>> flags{
      {"default_secret_chats", &change.default_secret_chats},
      {"read_receipts", &change.read_receipts},
      {"typing", &change.typing},
      {"find_by_phone", &change.find_by_phone},
      {"find_by_username", &change.find_by_username}};
  for (const auto& [name, value] : body.items()) {
    if (name == "default_disappear_sec") {
      // The value must be a JSON integer that valid_default_disappear accepts; 3600.0 sent as a
      // float is refused.
      if (!value.is_number_integer() || !valid_default_disappear(value.get<std::int64_t>())) {
        return invalid_field(name, "0, 3600, 86400, 604800 or 2419200");
      }
      change.default_disappear_sec = value.get<std::int64_t>();
      continue;
    }
    if (auto* audience = field_named(audiences, name)) {
      // A non-string value and an unrecognised audience name get the same refusal.
      const auto named =
          value.is_string() ? audience_named(value.get<std::string>()) : std::nullopt;
      if (!named) return invalid_field(name, "\"everybody\", \"contacts\" or \"nobody\"");
      *audience = *named;
      continue;
    }
    if (auto* flag = field_named(flags, name)) {
      if (!value.is_boolean()) return invalid_field(name, "true or false");
      *flag = value.get<bool>();
      continue;
    }
    // Any other key refuses the body, while an empty body gives a change with nothing set.
    return bad_request("Unknown privacy setting '" + name + "'.", "unknown_field");
  }
  return change;
}

}  // namespace

void add_privacy_routes(Router& router, Services& services, PrivacyStore& privacy,
                        realtime::RealtimeService& realtime) {
  auto& s = services;
  auto& p = privacy;
  router.add("GET", "/v1/me/privacy", [&s, &p](const Request& request, const PathParams&) {
    auto caller = require_caller(s, request);
    if (!caller) return failure_reply(caller.failure());
    return json_reply({{"privacy", privacy_json(p.read(caller->user_id))}});
  });
  router.add("PATCH", "/v1/me/privacy",
             [&s, &p, &realtime](const Request& request, const PathParams&) {
               auto caller = require_caller(s, request);
               if (!caller) return failure_reply(caller.failure());
               auto body = json_object(request);
               if (!body) return failure_reply(body.failure());
               auto change = change_of(*body);
               if (!change) return failure_reply(change.failure());
               // The store returns the full settings after the change, and the reply echoes them.
               const auto settings = p.change(caller->user_id, *change);
               // Those who lost or gained sight of the user's presence learn it now.
               if (change->last_seen) realtime.presence_rules_changed(caller->user_id);
               return json_reply({{"privacy", privacy_json(settings)}});
             });
}

}  // namespace tavu::service
