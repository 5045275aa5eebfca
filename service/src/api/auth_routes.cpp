#include "api/device_fields.h"
#include "api/passkey_json.h"
#include "api/replies.h"
#include "api/routes.h"
#include "api/step_up.h"
#include "api/user_json.h"
#include "auth/validation.h"

namespace tavu::service {
namespace {

constexpr RateLimit kRegisterLimit{30, 60};
// Logins per client address, per normalised name and per account.
constexpr RateLimit kLoginAddressLimit{30, 60};
constexpr RateLimit kLoginNameLimit{10, 60};
constexpr RateLimit kLoginAccountLimit{10, 60};
constexpr RateLimit kRefreshLimit{120, 60};
constexpr RateLimit kEmailCodeLimit{5, 60};
constexpr RateLimit kRecoverySendLimit{3, 600};
constexpr RateLimit kRecoveryResetLimit{10, 60};

Response register_account(Services& services, const Request& request) {
  if (auto limit = within_limit(services, "register|" + request.peer, kRegisterLimit); !limit) {
    return failure_reply(limit.failure());
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  Registration registration;
  for (auto [name, field] :
       {std::pair{"username", &registration.username},
        std::pair{"password", &registration.password}, std::pair{"email", &registration.email},
        std::pair{"email_code", &registration.email_code}}) {
    auto text = required_text(*body, name);
    if (!text) return failure_reply(text.failure());
    *field = std::move(*text);
  }
  auto display_name = optional_text(*body, "display_name");
  if (!display_name) return failure_reply(display_name.failure());
  registration.display_name = display_name->value_or("");
  auto device = device_fields(*body);
  if (!device) return failure_reply(device.failure());
  registration.device = std::move(*device);
  auto session = services.accounts.register_account(registration);
  if (!session) return failure_reply(session.failure());
  return json_reply(sign_in_json(*session), 201);
}

// Every spelling of one account ("Ali", " ali ", its e-mail address) meets the same limits: the
// name as the lookup normalises it, and the account it finds.
Status account_limits(Services& services, const std::string& typed) {
  const auto name = normalize_login_name(typed);
  if (!name) return Done{};
  if (auto by_name = within_limit(services, "login-name|" + name->key, kLoginNameLimit); !by_name) {
    return by_name;
  }
  const auto account = services.accounts.account_id(*name);
  if (!account) return Done{};
  return within_limit(services, "login-account|" + *account, kLoginAccountLimit);
}

// All limits come before the password is hashed.
Response login(Services& services, const Request& request) {
  if (auto limit = within_limit(services, "login|" + request.peer, kLoginAddressLimit); !limit) {
    return failure_reply(limit.failure());
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto username = required_text(*body, "username", 256);
  if (!username) return failure_reply(username.failure());
  auto password = required_text(*body, "password");
  if (!password) return failure_reply(password.failure());
  auto device = device_fields(*body);
  if (!device) return failure_reply(device.failure());
  if (auto limit = account_limits(services, *username); !limit) {
    return failure_reply(limit.failure());
  }
  auto session = services.accounts.login(*username, *password, *device);
  if (!session) return failure_reply(session.failure());
  return json_reply(sign_in_json(*session));
}

Response refresh(Services& services, const Request& request) {
  if (auto limit = within_limit(services, "refresh|" + request.peer, kRefreshLimit); !limit) {
    return failure_reply(limit.failure());
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto token = required_text(*body, "refresh_token", 256);
  if (!token) return failure_reply(token.failure());
  auto session = services.accounts.refresh(*token);
  if (!session) return failure_reply(session.failure());
  return json_reply({{"access_token", session->access_token},
                     {"refresh_token", session->refresh_token},
                     {"user", user_json(session->user)},
                     {"device_id", session->device_id}});
}

Response logout(Services& services, const Request& request) {
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto token = required_text(*body, "refresh_token", 256);
  if (!token) return failure_reply(token.failure());
  services.accounts.logout(*token);
  return json_reply({{"ok", true}});
}

Response step_up(Services& services, const Request& request) {
  auto attempt = password_attempt(services, request);
  if (!attempt) return failure_reply(attempt.failure());
  auto password = required_text(attempt->body, "password");
  if (!password) return failure_reply(password.failure());
  auto token = services.accounts.step_up(attempt->caller, *password);
  if (!token) return failure_reply(token.failure());
  return json_reply({{"step_up_token", *token}});
}

// Code-sending routes are limited per address and per client.
Status code_limits(Services& services, const Request& request, const std::string& route,
                   const std::string& address, RateLimit limit) {
  if (auto by_address = within_limit(services, route + "|" + address, limit); !by_address) {
    return by_address;
  }
  return within_limit(services, route + "|" + request.peer,
                      RateLimit{limit.requests * 10, limit.window_seconds});
}

Response send_email_code(Services& services, const Request& request) {
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto email = required_text(*body, "email", 320);
  if (!email) return failure_reply(email.failure());
  if (auto limit = code_limits(services, request, "email-code", *email, kEmailCodeLimit); !limit) {
    return failure_reply(limit.failure());
  }
  auto code = services.accounts.send_email_code(*email);
  if (!code) return failure_reply(code.failure());
  nlohmann::json answer{{"ok", true}};
  if (services.test_mode) answer["dev_code"] = *code;
  return json_reply(answer);
}

Response send_recovery(Services& services, const Request& request) {
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto email = required_text(*body, "email", 320);
  if (!email) return failure_reply(email.failure());
  if (auto limit = code_limits(services, request, "recovery", *email, kRecoverySendLimit); !limit) {
    return failure_reply(limit.failure());
  }
  if (auto sent = services.accounts.send_recovery_code(*email); !sent) {
    return failure_reply(sent.failure());
  }
  return json_reply({{"ok", true}});
}

// Signed out everywhere, the owner learns which passkeys still open the account, and gets a
// token to remove them without a session.
Response reset_password(Services& services, Passkeys& passkeys, const Request& request) {
  if (auto limit = within_limit(services, "recovery-reset|" + request.peer, kRecoveryResetLimit);
      !limit) {
    return failure_reply(limit.failure());
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto email = required_text(*body, "email", 320);
  if (!email) return failure_reply(email.failure());
  auto code = required_text(*body, "code", 64);
  if (!code) return failure_reply(code.failure());
  auto password = required_text(*body, "password");
  if (!password) return failure_reply(password.failure());
  auto user_id = services.accounts.reset_password(*email, *code, *password);
  if (!user_id) return failure_reply(user_id.failure());
  const auto remaining = passkeys.list(*user_id);
  nlohmann::json answer{{"ok", true}, {"passkeys", passkey_list_json(remaining)}};
  if (!remaining.empty()) answer["passkey_removal_token"] = passkeys.issue_removal_token(*user_id);
  return json_reply(answer);
}

}  // namespace

void add_auth_routes(Router& router, Services& services, Passkeys& passkeys) {
  const auto bind = [&services](PlainHandler handler) { return bind_handler(services, handler); };
  router.add("POST", "/v1/auth/register", bind(register_account));
  router.add("POST", "/v1/auth/login", bind(login));
  router.add("POST", "/v1/auth/refresh", bind(refresh));
  router.add("POST", "/v1/auth/logout", bind(logout));
  router.add("POST", "/v1/auth/step-up", bind(step_up));
  router.add("POST", "/v1/auth/email/send", bind(send_email_code));
  router.add("POST", "/v1/auth/password/recovery/send", bind(send_recovery));
  router.add("POST", "/v1/auth/password/recovery/reset",
             [&services, &passkeys](const Request& request, const PathParams&) {
               return reset_password(services, passkeys, request);
             });
}

}  // namespace tavu::service
