#include "api/phone_handler.h"
#include "api/replies.h"
#include "api/routes.h"
#include "phone/phone_number.h"

namespace tavu::service {
namespace {

constexpr RateLimit kStandInSmsLimit{5, 60 * 60};

// Firebase's error shape; its client reads `error.message`.
Response toolkit_reply(const Failure& failure) {
  // Every failure reports "INVALID_ARGUMENT" whatever its status, and repeats the message inside
  // errors.
  const nlohmann::json error{
      {"code", failure.status},
      {"message", failure.message},
      {"errors", {{{"message", failure.message}, {"domain", "global"}, {"reason", "invalid"}}}},
      {"status", "INVALID_ARGUMENT"}};
  return json_reply({{"error", error}}, failure.status);
}

// The API key is required as Firebase requires it; any non-empty key is accepted.
Result<nlohmann::json> toolkit_body(const Request& request) {
  const auto key = request.query.find("key");
  // The key is checked before the body, so a request missing both reports the key.
  if (key == request.query.end() || key->second.empty()) {
    return toolkit_error("API key not valid. Please pass a valid API key.");
  }
  auto body = json_object(request);
  // The detailed JSON failure is dropped in favour of the toolkit's own message.
  if (!body) return toolkit_error("INVALID_JSON_PAYLOAD");
  return body;
}

std::string string_field(const nlohmann::json& body, const char* name) {
  const auto found = body.find(name);
  return found != body.end() && found->is_string() ? found->get<std::string>() : "";
}

Response send_verification_code(Services& services, PhoneServices& phone, const Request& request) {
  auto body = toolkit_body(request);
  if (!body) return toolkit_reply(body.failure());
  const auto number = string_field(*body, "phoneNumber");
  // The limit key uses the number exactly as sent, so differently written forms of one number are
  // counted apart. An empty number skips the limit.
  if (!number.empty()) {
    if (auto limit = within_limit(services, "stand-in-sms|" + number, kStandInSmsLimit); !limit) {
      // A refusal here keeps the toolkit error shape rather than a 429 with retry_after.
      return toolkit_reply(toolkit_error("TOO_MANY_ATTEMPTS_TRY_LATER"));
    }
  }
  auto session = phone.stand_ins->toolkit.send_verification_code(
      number, string_field(*body, "recaptchaToken"));
  if (!session) return toolkit_reply(session.failure());
  return json_reply({{"sessionInfo", *session}});
}

Response sign_in_with_phone_number(Services&, PhoneServices& phone, const Request& request) {
  auto body = toolkit_body(request);
  if (!body) return toolkit_reply(body.failure());
  auto token = phone.stand_ins->toolkit.sign_in_with_phone_number(
      string_field(*body, "sessionInfo"), string_field(*body, "code"));
  if (!token) return toolkit_reply(token.failure());
  // expiresIn is the token lifetime written as a decimal string, and refreshToken is always empty.
  return json_reply({{"idToken", *token},
                     {"refreshToken", ""},
                     {"expiresIn", std::to_string(IdTokenIssuer::kLifetime)}});
}

std::string query_value(const Request& request, const char* name) {
  const auto found = request.query.find(name);
  return found == request.query.end() ? "" : found->second;
}

Response toolkit_code(Services&, PhoneServices& phone, const Request& request) {
  const auto session_info = query_value(request, "sessionInfo");
  const auto number = normalize_phone(query_value(request, "phone"));
  // A phone that normalize_phone cannot read gives no value and counts as absent.
  if (session_info.empty() && !number) {
    return failure_reply(
        bad_request("Give the query parameter 'sessionInfo' or 'phone'.", "missing_field"));
  }
  auto& toolkit = phone.stand_ins->toolkit;
  // sessionInfo wins when both are given. The phone branch runs only when the check above has
  // proved that number holds a value.
  const auto sent =
      session_info.empty() ? toolkit.last_code_to(*number) : toolkit.code_for_session(session_info);
  if (!sent) return failure_reply({404, "not_found", "No code is waiting there."});
  return json_reply({{"session_info", sent->session_info},
                     {"phone", sent->phone},
                     {"code", sent->code},
                     {"sent_at", sent->sent_at}});
}

Response recaptcha_script(Services&, PhoneServices&, const Request&) {
  Response response;
  response.content_type = "text/javascript; charset=utf-8";
  response.body = std::string(RecaptchaStandIn::script());
  // no-store makes each page load fetch the script again.
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

Response recaptcha_token(Services&, PhoneServices& phone, const Request& request) {
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  const auto site_key = phone.settings.get().site_key;
  // An unset site key refuses every request, even one that sends an empty sitekey.
  if (site_key.empty() || string_field(*body, "sitekey") != site_key) {
    return failure_reply(bad_request("The site key is not this service's.", "invalid_site_key"));
  }
  return json_reply({{"token", phone.stand_ins->recaptcha.issue()}});
}

Response phone_code(Services&, PhoneServices& phone, const Request& request) {
  const auto number = normalize_phone(query_value(request, "phone"));
  if (!number) return failure_reply(invalid_phone());
  const auto sent = phone.drop.messages_to(*number);
  if (sent.empty()) return failure_reply({404, "not_found", "No code was sent to this number."});
  // Only the last entry that messages_to returns is reported.
  const auto& last = sent.back();
  return json_reply(
      {{"phone", last.to}, {"kind", last.kind}, {"code", last.code}, {"sent_at", last.sent_at}});
}

Response set_phone_config(Services&, PhoneServices& phone, const Request& request) {
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto config = phone.settings.get();
  auto provider = optional_text(*body, "provider", 32);
  if (!provider) return failure_reply(provider.failure());
  auto site_key = optional_text(*body, "site_key", 256);
  if (!site_key) return failure_reply(site_key.failure());
  const auto voice = body->find("voice_supported");
  // Unlike the text fields, a null voice_supported is refused rather than taken as absent.
  if (voice != body->end() && !voice->is_boolean()) {
    return failure_reply(bad_request("voice_supported must be true or false.", "invalid_field"));
  }
  // All fields are validated before any is applied, so a bad field leaves the settings unchanged.
  // Absent fields keep their current values.
  if (*provider) config.provider = **provider;
  if (*site_key) config.site_key = **site_key;
  if (voice != body->end()) config.voice_supported = voice->get<bool>();
  phone.settings.set(config);
  // Answers with the settings just stored.
  return json_reply(phone_config_json(config));
}

}  // namespace

void add_stand_in_routes(Router& router, Services& services, PhoneServices& phone) {
  const auto bind = [&](PhoneHandler handler) { return bind_handler(services, phone, handler); };
  router.add("POST", "/__test/identitytoolkit/v1/accounts:sendVerificationCode",
             bind(send_verification_code));
  router.add("POST", "/__test/identitytoolkit/v1/accounts:signInWithPhoneNumber",
             bind(sign_in_with_phone_number));
  router.add("GET", "/__test/identitytoolkit/code", bind(toolkit_code));
  router.add("GET", "/__test/recaptcha/api.js", bind(recaptcha_script));
  router.add("POST", "/__test/recaptcha/token", bind(recaptcha_token));
  router.add("GET", "/__test/phone-code", bind(phone_code));
  router.add("POST", "/__test/phone-config", bind(set_phone_config));
}

}  // namespace tavu::service
