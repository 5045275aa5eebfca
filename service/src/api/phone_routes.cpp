/*
 * Serves phone-number sign-in: the client config, sending a one-time code by SMS or voice call,
 * verifying that code, and signing in with a Firebase ID token. The POST handlers validate their
 * body fields, normalize or prove the number, and check rate limits keyed by peer and by number
 * before calling phone.sign_in. Sign-in results pass through outcome_reply, which adds the
 * registration lock token to a refusal so the client can retry with the PIN.
 */
#include "api/device_fields.h"
#include "api/phone_handler.h"
#include "api/replies.h"
#include "api/routes.h"
#include "api/user_json.h"
#include "phone/phone_number.h"

namespace tavu::service {
namespace {

// Sending allows 3 codes per number and 30 per peer in each 300 seconds. Verifying allows 30 per
// peer per 60 seconds and 10 per number per 300 seconds.
constexpr RateLimit kPhoneCodeLimit{3, 300};
constexpr RateLimit kPhoneCodePeerLimit{30, 300};
constexpr RateLimit kVerifyLimit{30, 60};
constexpr RateLimit kVerifyNumberLimit{10, 300};

// Only attempts carrying a PIN meet this limit, keyed on the number with
// RegistrationLock::kPinTries, so code-only verifications never reach it.
Status pin_limit(Services& services, const std::string& phone,
                 const std::optional<std::string>& pin) {
  if (!pin) return Done{};
  return within_limit(services, "reglock-pin|" + phone, RegistrationLock::kPinTries);
}

// A refusal for the registration lock names the token that lets the PIN follow.
Response outcome_reply(PhoneOutcome outcome) {
  if (outcome.session) return json_reply(sign_in_json(*outcome.session));
  auto reply = failure_reply(outcome.session.failure());
  if (outcome.reglock_token.empty()) return reply;
  // Relies on failure_reply having produced a JSON object body, which is parsed, given
  // reglock_token and dumped back; the status is kept.
  auto body = nlohmann::json::parse(reply.body);
  body["reglock_token"] = outcome.reglock_token;
  reply.body = body.dump();
  return reply;
}

Response config(Services&, PhoneServices& phone, const Request&) {
  return json_reply(phone_config_json(phone.settings.get()));
}

Response send_code(Services& services, PhoneServices& phone, const Request& request) {
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto typed = required_text(*body, "phone", 64);
  if (!typed) return failure_reply(typed.failure());
  auto channel = optional_text(*body, "channel", 16);
  if (!channel) return failure_reply(channel.failure());
  auto captcha = optional_text(*body, "recaptcha_token", 4096);
  if (!captcha) return failure_reply(captcha.failure());
  // A missing channel means sms, and any value other than sms or call is refused.
  const auto kind = channel->value_or("sms");
  if (kind != "sms" && kind != "call") {
    return failure_reply(bad_request("The channel is \"sms\" or \"call\".", "invalid_channel"));
  }
  const auto current = phone.settings.get();
  // With Firebase as the provider, codes go through the firebase route, so this route refuses.
  if (current.provider == "firebase") {
    return failure_reply(
        bad_request("Phone codes are sent through Firebase here.", "provider_firebase"));
  }
  if (kind == "call" && !current.voice_supported) {
    return failure_reply(bad_request("Voice calls are not offered.", "voice_unsupported"));
  }
  const auto number = normalize_phone(*typed);
  if (!number) return failure_reply(invalid_phone());
  // Before the limits: requests without a passing robot check count against no one.
  if (auto checked = phone.check_captcha(current, *captcha); !checked) {
    return failure_reply(checked.failure());
  }
  // Both limits share the phone-code| prefix: one is keyed on the normalized number, the other on
  // request.peer.
  if (auto limit = within_limit(services, "phone-code|" + *number, kPhoneCodeLimit); !limit) {
    return failure_reply(limit.failure());
  }
  if (auto limit = within_limit(services, "phone-code|" + request.peer, kPhoneCodePeerLimit);
      !limit) {
    return failure_reply(limit.failure());
  }
  auto sent =
      phone.sign_in.send_code(*number, kind == "call" ? PhoneChannel::kCall : PhoneChannel::kSms);
  if (!sent) return failure_reply(sent.failure());
  nlohmann::json answer{{"ok", true}, {"phone", sent->phone}};
  // Codes reach the requester only in test mode; otherwise only the phone drop holds them.
  if (services.test_mode) answer["dev_code"] = sent->code;
  return json_reply(answer);
}

Response verify(Services& services, PhoneServices& phone, const Request& request) {
  // The peer limit comes before the body is even parsed.
  if (auto limit = within_limit(services, "phone-verify|" + request.peer, kVerifyLimit); !limit) {
    return failure_reply(limit.failure());
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  PhoneVerification verification;
  auto typed = required_text(*body, "phone", 64);
  if (!typed) return failure_reply(typed.failure());
  verification.phone = std::move(*typed);
  auto code = optional_text(*body, "code", 32);
  auto display_name = optional_text(*body, "display_name", 256);
  auto pin = optional_text(*body, "reglock_pin", 256);
  auto token = optional_text(*body, "reglock_token", 256);
  // All four optional fields are read first, and the first failure in this order is returned.
  for (const auto* field : {&code, &display_name, &pin, &token}) {
    if (!*field) return failure_reply(field->failure());
  }
  // A missing code or display_name becomes an empty string, while the PIN and the token stay
  // optional.
  verification.code = code->value_or("");
  verification.display_name = display_name->value_or("");
  verification.reglock_pin = std::move(*pin);
  verification.reglock_token = std::move(*token);
  auto device = device_fields(*body);
  if (!device) return failure_reply(device.failure());
  verification.device = std::move(*device);

  // The number is normalized only for the limit keys, so differently typed forms of one number
  // share one key. verification.phone keeps the text as typed.
  const auto number = normalize_phone(verification.phone);
  if (!number) return failure_reply(invalid_phone());
  if (auto limit = within_limit(services, "phone-verify|" + *number, kVerifyNumberLimit); !limit) {
    return failure_reply(limit.failure());
  }
  if (auto limit = pin_limit(services, *number, verification.reglock_pin); !limit) {
    return failure_reply(limit.failure());
  }
  return outcome_reply(phone.sign_in.verify(verification));
}

Response firebase(Services& services, PhoneServices& phone, const Request& request) {
  if (auto limit = within_limit(services, "phone-firebase|" + request.peer, kVerifyLimit); !limit) {
    return failure_reply(limit.failure());
  }
  // An unconfigured Firebase yields 503 before the body is read.
  if (!phone.firebase.configured()) {
    return failure_reply({503, "firebase_unavailable", "Firebase sign-in is not set up here."});
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto token = required_text(*body, "id_token", 8192);
  if (!token) return failure_reply(token.failure());
  auto pin = optional_text(*body, "reglock_pin", 256);
  if (!pin) return failure_reply(pin.failure());
  auto device = device_fields(*body);
  if (!device) return failure_reply(device.failure());
  // The ID token is checked against the current clock and yields the proven number, which then
  // keys the PIN limit.
  auto number = phone.firebase.verify(*token, services.clock.now_seconds());
  if (!number) return failure_reply(number.failure());
  if (auto limit = pin_limit(services, *number, *pin); !limit) {
    return failure_reply(limit.failure());
  }
  return outcome_reply(phone.sign_in.sign_in_proven(*number, *pin, *device));
}

}  // namespace

void add_phone_routes(Router& router, Services& services, PhoneServices& phone) {
  // Every phone route has the same three-argument shape, so all go through bind_handler.
  const auto bind = [&](PhoneHandler handler) { return bind_handler(services, phone, handler); };
  router.add("GET", "/v1/auth/phone/recaptcha", bind(config));
  router.add("POST", "/v1/auth/phone/send", bind(send_code));
  router.add("POST", "/v1/auth/phone/verify", bind(verify));
  router.add("POST", "/v1/auth/phone/firebase", bind(firebase));
}

}  // namespace tavu::service
