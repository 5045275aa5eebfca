/*
 * Serves the passkey routes: two-step registration, two-step sign-in, listing the caller's
 * passkeys, and removal either from a session or with a password reset's removal token. The begin
 * routes hand out a challenge with its challenge_id, and the finish routes send that id back with
 * the authenticator's answer so Passkeys can pair the two. Each handler runs its checks in turn:
 * caller, rate limit, body fields and step-up, as it needs them. The first failure becomes the
 * reply, and Passkeys is called only once all checks pass. add_passkey_routes binds every handler
 * to one Services and one Passkeys, both held by reference.
 */
#include <initializer_list>

#include "api/device_fields.h"
#include "api/passkey_json.h"
#include "api/replies.h"
#include "api/routes.h"
#include "api/step_up.h"
#include "api/user_json.h"
#include "passkeys/passkeys.h"

namespace tavu::service {
namespace {

// Count and seconds: begin and finish allow 30 calls per 60 seconds for each key, and recovery
// removal only 10.
constexpr RateLimit kBeginLimit{30, 60};
constexpr RateLimit kFinishLimit{30, 60};
constexpr RateLimit kRecoveryRemovalLimit{10, 60};
// An upper bound of 16384 bytes on each passkey text field and on each id in a removal list.
constexpr std::size_t kFieldBytes = 16 * 1024;

// Pairs of a JSON field name and a pointer to the std::string member of Fields that it fills.
template <class Fields>
using FieldList = std::initializer_list<std::pair<const char*, std::string Fields::*>>;

// Reads the named text fields into their members; the optional ones default to "".
template <class Fields>
Status read_fields(const nlohmann::json& body, Fields& fields, FieldList<Fields> required,
                   FieldList<Fields> optional = {}) {
  // Required fields are read in list order, and the first missing or oversized one ends the read,
  // leaving earlier members filled and later ones untouched.
  for (auto [name, member] : required) {
    auto text = required_text(body, name, kFieldBytes);
    if (!text) return text.failure();
    fields.*member = std::move(*text);
  }
  // An absent optional field and one sent as an empty string end up the same.
  for (auto [name, member] : optional) {
    auto text = optional_text(body, name, kFieldBytes);
    if (!text) return text.failure();
    fields.*member = text->value_or("");
  }
  return Done{};
}

// rp_id is added only when passkeys are enabled, so clients must treat it as optional.
Response config(Passkeys& passkeys) {
  nlohmann::json answer{{"enabled", passkeys.enabled()}};
  if (passkeys.enabled()) answer["rp_id"] = passkeys.rp_id();
  return json_reply(answer);
}

Response register_begin(Services& services, Passkeys& passkeys, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // The limit is keyed on the caller's device and checked before step-up, so a request refused
  // here never reaches the step-up check.
  if (auto limit = within_limit(services, "passkey-register|" + caller->device_id, kBeginLimit);
      !limit) {
    return failure_reply(limit.failure());
  }
  // The token is used up by the finishing request.
  if (auto confirmed = require_step_up(services, *caller, request, StepUpToken::kCheck);
      !confirmed) {
    return failure_reply(confirmed.failure());
  }
  // The reply follows the WebAuthn creation options shape: relying party, a user entity whose id
  // is the user handle, and the exclude list taken from the challenge.
  auto challenge = passkeys.begin_registration(*caller);
  if (!challenge) return failure_reply(challenge.failure());
  return json_reply({{"challenge_id", challenge->challenge_id},
                     {"challenge", challenge->challenge},
                     {"rp", {{"id", passkeys.rp_id()}, {"name", passkeys.rp_name()}}},
                     {"user",
                      {{"id", challenge->user_handle},
                       {"name", challenge->user.username},
                       {"displayName", challenge->user.display_name}}},
                     {"exclude", challenge->exclude}});
}

Response register_finish(Services& services, Passkeys& passkeys, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  // The three required answer fields and the optional name are all read before step-up, so a
  // malformed body is refused without reaching the step-up check.
  RegistrationAnswer answer;
  if (auto read = read_fields<RegistrationAnswer>(
          *body, answer,
          {{"challenge_id", &RegistrationAnswer::challenge_id},
           {"client_data_json", &RegistrationAnswer::client_data_json},
           {"attestation_object", &RegistrationAnswer::attestation_object}},
          {{"name", &RegistrationAnswer::name}});
      !read) {
    return failure_reply(read.failure());
  }
  // Called without StepUpToken::kCheck, unlike in register_begin.
  if (auto confirmed = require_step_up(services, *caller, request); !confirmed) {
    return failure_reply(confirmed.failure());
  }
  // The answer carries the challenge_id from register_begin, and success replies 201 with the new
  // record.
  auto record = passkeys.finish_registration(*caller, answer);
  if (!record) return failure_reply(record.failure());
  return json_reply({{"passkey", passkey_json(*record)}}, 201);
}

Response login_begin(Services& services, Passkeys& passkeys, const Request& request) {
  // No session exists yet, so the limit is keyed on request.peer rather than on a user or device.
  if (auto limit = within_limit(services, "passkey-login|" + request.peer, kBeginLimit); !limit) {
    return failure_reply(limit.failure());
  }
  auto challenge = passkeys.begin_login();
  if (!challenge) return failure_reply(challenge.failure());
  return json_reply({{"challenge_id", challenge->challenge_id},
                     {"challenge", challenge->challenge},
                     {"rp_id", passkeys.rp_id()}});
}

Response login_finish(Services& services, Passkeys& passkeys, const Request& request) {
  if (auto limit = within_limit(services, "passkey-finish|" + request.peer, kFinishLimit); !limit) {
    return failure_reply(limit.failure());
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  // Five fields are required and user_handle is optional; when user_handle is missing it stays an
  // empty string in the Assertion.
  Assertion assertion;
  if (auto read = read_fields<Assertion>(*body, assertion,
                                         {{"challenge_id", &Assertion::challenge_id},
                                          {"id", &Assertion::id},
                                          {"client_data_json", &Assertion::client_data_json},
                                          {"authenticator_data", &Assertion::authenticator_data},
                                          {"signature", &Assertion::signature}},
                                         {{"user_handle", &Assertion::user_handle}});
      !read) {
    return failure_reply(read.failure());
  }
  // Device fields are read only after the assertion fields pass. They go with the assertion to
  // finish_login, whose session sign_in_json turns into the reply.
  auto device = device_fields(*body);
  if (!device) return failure_reply(device.failure());
  auto session = passkeys.finish_login(assertion, *device);
  if (!session) return failure_reply(session.failure());
  return json_reply(sign_in_json(*session));
}

// Lists only the caller's own passkeys, with no step-up or rate limit.
Response list(Services& services, Passkeys& passkeys, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  return json_reply({{"passkeys", passkey_list_json(passkeys.list(caller->user_id))}});
}

// Any entry that is not a string, or is longer than kFieldBytes, refuses the whole list. An empty
// array passes as an empty vector, and duplicates are kept, so ["a","a"] yields two entries.
Result<std::vector<std::string>> passkey_ids(const nlohmann::json& body) {
  const auto ids = body.find("ids");
  if (ids == body.end() || !ids->is_array()) {
    return bad_request("Field 'ids' must list passkey ids.", "invalid_field");
  }
  std::vector<std::string> found;
  for (const auto& id : *ids) {
    if (!id.is_string() || id.get_ref<const std::string&>().size() > kFieldBytes) {
      return bad_request("Field 'ids' must list passkey ids.", "invalid_field");
    }
    found.push_back(id.get<std::string>());
  }
  return found;
}

// After a password reset, without a session: the reset's token proves the account.
Response remove_after_reset(Services& services, Passkeys& passkeys, const Request& request) {
  // Keyed on request.peer because there is no caller, and given the lowest limit in this file.
  if (auto limit = within_limit(services, "passkey-removal|" + request.peer, kRecoveryRemovalLimit);
      !limit) {
    return failure_reply(limit.failure());
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  // The token is capped at 256 bytes, not kFieldBytes, and is checked before the id list.
  auto token = required_text(*body, "passkey_removal_token", 256);
  if (!token) return failure_reply(token.failure());
  auto ids = passkey_ids(*body);
  if (!ids) return failure_reply(ids.failure());
  // The reply echoes removed exactly as remove_with_token returned it.
  auto removed = passkeys.remove_with_token(*token, *ids);
  if (!removed) return failure_reply(removed.failure());
  return json_reply({{"ok", true}, {"removed", *removed}});
}

// Session removal needs step-up, takes the passkey id from the path, and hands it to Passkeys
// together with the caller.
Response remove(Services& services, Passkeys& passkeys, const Request& request,
                const PathParams& params) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  if (auto confirmed = require_step_up(services, *caller, request); !confirmed) {
    return failure_reply(confirmed.failure());
  }
  if (auto removed = passkeys.remove(*caller, params.at("id")); !removed) {
    return failure_reply(removed.failure());
  }
  return json_reply({{"ok", true}});
}

}  // namespace

void add_passkey_routes(Router& router, Services& services, Passkeys& passkeys) {
  using Plain = Response (*)(Services&, Passkeys&, const Request&);
  // Adapts a handler that ignores path parameters to the router's Handler. services and passkeys
  // are captured by reference, so both must outlive the router.
  const auto bind = [&services, &passkeys](Plain handler) -> Handler {
    return [&services, &passkeys, handler](const Request& request, const PathParams&) {
      return handler(services, passkeys, request);
    };
  };
  // config takes no Services and remove needs the path id, so neither fits Plain and each gets its
  // own lambda.
  router.add("GET", "/v1/auth/passkey/config",
             [&passkeys](const Request&, const PathParams&) { return config(passkeys); });
  router.add("POST", "/v1/auth/passkey/register/begin", bind(register_begin));
  router.add("POST", "/v1/auth/passkey/register/finish", bind(register_finish));
  router.add("POST", "/v1/auth/passkey/login/begin", bind(login_begin));
  router.add("POST", "/v1/auth/passkey/login/finish", bind(login_finish));
  router.add("GET", "/v1/auth/passkeys", bind(list));
  router.add("POST", "/v1/auth/password/recovery/passkeys/remove", bind(remove_after_reset));
  router.add("DELETE", "/v1/auth/passkeys/{id}",
             [&services, &passkeys](const Request& request, const PathParams& params) {
               return remove(services, passkeys, request, params);
             });
}

}  // namespace tavu::service
