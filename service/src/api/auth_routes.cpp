#include "api/device_fields.h"
#include "api/replies.h"
#include "api/routes.h"
#include "api/user_json.h"

namespace tavu::service {
namespace {

constexpr RateLimit kRegisterLimit{30, 60};
constexpr RateLimit kLoginLimit{30, 60};
constexpr RateLimit kRefreshLimit{120, 60};
constexpr RateLimit kStepUpLimit{10, 60};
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

Response login(Services& services, const Request& request) {
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto username = required_text(*body, "username", 256);
  if (!username) return failure_reply(username.failure());
  auto password = required_text(*body, "password");
  if (!password) return failure_reply(password.failure());
  auto device = device_fields(*body);
  if (!device) return failure_reply(device.failure());
  if (auto limit = within_limit(services, "login|" + request.peer + "|" + *username, kLoginLimit);
      !limit) {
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
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  if (auto limit = within_limit(services, "step-up|" + caller->device_id, kStepUpLimit); !limit) {
    return failure_reply(limit.failure());
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto password = required_text(*body, "password");
  if (!password) return failure_reply(password.failure());
  auto token = services.accounts.step_up(*caller, *password);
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

Response reset_password(Services& services, const Request& request) {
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
  if (auto reset = services.accounts.reset_password(*email, *code, *password); !reset) {
    return failure_reply(reset.failure());
  }
  return json_reply({{"ok", true}});
}

}  // namespace

void add_auth_routes(Router& router, Services& services) {
  const auto bind = [&services](PlainHandler handler) { return bind_handler(services, handler); };
  router.add("POST", "/v1/auth/register", bind(register_account));
  router.add("POST", "/v1/auth/login", bind(login));
  router.add("POST", "/v1/auth/refresh", bind(refresh));
  router.add("POST", "/v1/auth/logout", bind(logout));
  router.add("POST", "/v1/auth/step-up", bind(step_up));
  router.add("POST", "/v1/auth/email/send", bind(send_email_code));
  router.add("POST", "/v1/auth/password/recovery/send", bind(send_recovery));
  router.add("POST", "/v1/auth/password/recovery/reset", bind(reset_password));
}

}  // namespace tavu::service
