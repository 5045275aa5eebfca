/*
 * Builds every JSON reply and error reply, along with the request helpers handlers share. These
 * parse the body as a JSON object, read bounded text and boolean fields, resolve the bearer-token
 * caller, adapt handler functions to the router and count rate limits. The field readers return
 * Result values whose failures are 400s with a code, which failure_reply turns into the {"error":
 * …} body.
 */
#include "api/replies.h"

namespace tavu::service {

// The dump is compact (indent -1) and keeps non-ASCII as UTF-8. The replace handler substitutes
// U+FFFD rather than throwing type_error.
Response json_reply(const nlohmann::json& body, int status) {
  Response response;
  response.status = status;
  // Invalid UTF-8 never reaches here: request bodies are checked when parsed.
  response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

Response failure_reply(const Failure& failure) {
  nlohmann::json error{{"code", failure.code}, {"message", failure.message}};
  // retry_after goes into both the body and a Retry-After header, but only when positive. For
  // example, 12 gives "retry_after": 12 and "Retry-After: 12", while 0 adds neither.
  if (failure.retry_after > 0) error["retry_after"] = failure.retry_after;
  auto response = json_reply({{"error", error}}, failure.status);
  if (failure.retry_after > 0) {
    response.headers.emplace_back("Retry-After", std::to_string(failure.retry_after));
  }
  return response;
}

Result<nlohmann::json> json_object(const Request& request) {
  // With exceptions turned off, bad input yields a discarded value instead of throwing; this
  // includes an empty body.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded())
    return bad_request("The request body is not valid JSON.", "invalid_json");
  if (!body.is_object())
    return bad_request("The request body must be a JSON object.", "invalid_json");
  return body;
}

Result<std::optional<std::string>> optional_text(const nlohmann::json& body, const char* name,
                                                 std::size_t max_bytes) {
  const auto found = body.find(name);
  // An absent field and a null field both read as not given.
  if (found == body.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) {
    return bad_request(std::string("Field '") + name + "' must be a text.", "invalid_field");
  }
  const auto& text = found->get_ref<const std::string&>();
  // Length is measured in bytes. With a max of 256, a 257-byte string is rejected even if it holds
  // fewer characters.
  if (text.size() > max_bytes) {
    return bad_request(std::string("Field '") + name + "' is too long.", "invalid_field");
  }
  return std::optional<std::string>(text);
}

Result<std::string> required_text(const nlohmann::json& body, const char* name,
                                  std::size_t max_bytes) {
  auto text = optional_text(body, name, max_bytes);
  if (!text) return text.failure();
  if (!text->has_value()) {
    return bad_request(std::string("Field '") + name + "' is required.", "missing_field");
  }
  return std::move(**text);
}

Result<bool> optional_flag(const nlohmann::json& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end() || found->is_null()) return false;
  if (!found->is_boolean()) {
    return bad_request(std::string("Field '") + name + "' must be true or false.", "invalid_field");
  }
  return found->get<bool>();
}

Result<bool> required_flag(const nlohmann::json& body, const char* name) {
  // Presence is checked first, so the const operator[] only runs on an existing key. The type
  // check is left to optional_flag.
  if (!body.contains(name) || body[name].is_null()) {
    return bad_request(std::string("Field '") + name + "' is required.", "missing_field");
  }
  return optional_flag(body, name);
}

Result<Caller> require_caller(Services& services, const Request& request) {
  const auto header = request.header("authorization");
  constexpr std::string_view kBearer = "Bearer ";
  // The prefix is matched exactly, including case. "Bearer " with nothing after it is refused like
  // a missing header.
  if (!header.starts_with(kBearer) || header.size() == kBearer.size()) {
    return Failure{401, "unauthorized", "Sign in to continue."};
  }
  return services.accounts.authenticate(header.substr(kBearer.size()));
}

Handler bind_handler(Services& services, PlainHandler handler) {
  // Services is captured by reference, so it must outlive the router that holds this handler.
  return [&services, handler](const Request& request, const PathParams&) {
    return handler(services, request);
  };
}

Handler bind_handler(Services& services, ParamHandler handler) {
  return [&services, handler](const Request& request, const PathParams& params) {
    return handler(services, request, params);
  };
}

Status within_limit(Services& services, const std::string& key, RateLimit limit) {
  // The limiter gets the service clock's time, so advancing that clock also moves the windows. A
  // returned wait becomes the 429's retry_after.
  if (auto wait = services.limiter.hit(key, limit, services.clock.now_seconds())) {
    return Failure{429, "rate_limited", "Too many attempts. Try again later.", *wait};
  }
  return Done{};
}

}  // namespace tavu::service
