/*
 * Handles the signed-in account's routes under /v1/me: the profile, the identity key, first-time
 * credentials, password and email changes, and a per-user backup blob kept in services.backups.
 * Each handler first resolves the caller through require_caller, or through password_attempt for a
 * password change. It then returns the first failure it meets as a reply. Sensitive steps need
 * extra proof. Deleting the backup needs a step-up token, and changing the email needs either the
 * current password or a step-up token.
 */
#include "api/replies.h"
#include "api/routes.h"
#include "api/step_up.h"
#include "api/user_json.h"
#include "util/clock.h"

namespace tavu::service {
namespace {

Response me(Services& services, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto user = services.accounts.user(caller->user_id);
  if (!user) return failure_reply(user.failure());
  auto answer = user_json(*user);
  // The client takes this as its upload size limit.
  answer["plus"] = {{"file_bytes", services.media.limits_for(caller->user_id).file_bytes}};
  answer["rotate_identity"] = services.accounts.rotate_identity(*caller);
  return json_reply(answer);
}

Response put_identity(Services& services, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  // The identity key is passed through required_text with a bound of 128 before accounts sees it.
  auto identity = required_text(*body, "identity_pubkey", 128);
  if (!identity) return failure_reply(identity.failure());
  if (auto set = services.accounts.set_identity(*caller, *identity); !set) {
    return failure_reply(set.failure());
  }
  return json_reply({{"ok", true}});
}

Response set_credentials(Services& services, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // Only for completing an account: changes go through the current password.
  auto current = services.accounts.user(caller->user_id);
  if (!current) return failure_reply(current.failure());
  // This check runs before the body is parsed, so a completed account gets this refusal even when
  // its body is malformed.
  if (current->credentials_set) return failure_reply(credentials_already_set());
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  Credentials credentials;
  // All four fields are required. The loop returns at the first missing one, so a body lacking
  // both username and email reports username.
  for (auto [name, field] :
       {std::pair{"username", &credentials.username}, std::pair{"password", &credentials.password},
        std::pair{"email", &credentials.email}, std::pair{"email_code", &credentials.email_code}}) {
    auto text = required_text(*body, name);
    if (!text) return failure_reply(text.failure());
    *field = std::move(*text);
  }
  auto display_name = optional_text(*body, "display_name");
  if (!display_name) return failure_reply(display_name.failure());
  // A display_name that optional_text reports as absent is stored as an empty string.
  credentials.display_name = display_name->value_or("");
  auto user = services.accounts.set_credentials(*caller, credentials);
  if (!user) return failure_reply(user.failure());
  return json_reply({{"user", user_json(*user)}});
}

Response change_password(Services& services, const Request& request) {
  // password_attempt yields the caller and the parsed body together, and both password fields are
  // then required from that body.
  auto attempt = password_attempt(services, request);
  if (!attempt) return failure_reply(attempt.failure());
  auto current = required_text(attempt->body, "current_password");
  if (!current) return failure_reply(current.failure());
  auto next = required_text(attempt->body, "new_password");
  if (!next) return failure_reply(next.failure());
  auto signed_out = services.accounts.change_password(attempt->caller, *current, *next);
  if (!signed_out) return failure_reply(signed_out.failure());
  return json_reply({{"signed_out_devices", *signed_out}});
}

// Proven by the current password in the body or by a step-up token.
Status confirm_email_change(Services& services, const Caller& caller, const Request& request,
                            const std::optional<std::string>& current_password) {
  // With no password in the body, proof falls to a step-up token. With a password, the
  // password-try limit is checked first, so refused tries stop before confirm_password runs.
  if (!current_password) return require_step_up(services, caller, request);
  if (auto limit = within_password_tries(services, caller); !limit) return limit;
  return services.accounts.confirm_password(caller, *current_password);
}

Response change_email(Services& services, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto email = required_text(*body, "email", 320);
  if (!email) return failure_reply(email.failure());
  auto code = required_text(*body, "email_code", 64);
  if (!code) return failure_reply(code.failure());
  auto password = optional_text(*body, "current_password");
  if (!password) return failure_reply(password.failure());
  // Proof is checked only after every field has been validated, so a malformed request fails
  // before any password check or try limit is reached.
  if (auto confirmed = confirm_email_change(services, *caller, request, *password); !confirmed) {
    return failure_reply(confirmed.failure());
  }
  auto user = services.accounts.change_email(*caller, *email, *code);
  if (!user) return failure_reply(user.failure());
  return json_reply({{"user", user_json(*user)}});
}

Response backup_meta(Services& services, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  const auto updated = services.backups.updated_at(caller->user_id);
  return json_reply(
      {{"backup",
        {{"exists", updated.has_value()},
         {"updated_at", updated ? nlohmann::json(iso8601(*updated)) : nlohmann::json()}}}});
}

Response put_backup(Services& services, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // The body is stored as sent, without parsing, and only an empty body is refused.
  if (request.body.empty()) return failure_reply(bad_request("The backup is empty.", "empty_body"));
  services.backups.put(caller->user_id, request.body);
  return json_reply({{"ok", true}});
}

Response get_backup(Services& services, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto data = services.backups.get(caller->user_id);
  // A 404 here is the ordinary answer for a user with no stored backup.
  if (!data) return failure_reply({404, "not_found", "There is no backup on the service."});
  Response response;
  // The blob goes back verbatim as text, and no-store keeps browsers and shared caches from
  // keeping a copy.
  response.content_type = "text/plain; charset=utf-8";
  response.body = std::move(*data);
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

Response delete_backup(Services& services, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // Deleting needs a step-up token even from a signed-in caller. Unlike an email change, no
  // password alternative is taken here.
  if (auto confirmed = require_step_up(services, *caller, request); !confirmed) {
    return failure_reply(confirmed.failure());
  }
  services.backups.remove(caller->user_id);
  return json_reply({{"ok", true}});
}

}  // namespace

void add_me_routes(Router& router, Services& services) {
  // Every handler here takes Services and Request only, so a single lambda adapts each one through
  // bind_handler.
  const auto bind = [&services](PlainHandler handler) { return bind_handler(services, handler); };
  router.add("GET", "/v1/me", bind(me));
  router.add("PUT", "/v1/me/keys", bind(put_identity));
  router.add("POST", "/v1/me/credentials", bind(set_credentials));
  router.add("POST", "/v1/me/password", bind(change_password));
  router.add("POST", "/v1/me/email", bind(change_email));
  router.add("GET", "/v1/me/backup/meta", bind(backup_meta));
  router.add("PUT", "/v1/me/backup", bind(put_backup));
  router.add("GET", "/v1/me/backup", bind(get_backup));
  router.add("DELETE", "/v1/me/backup", bind(delete_backup));
}

}  // namespace tavu::service
