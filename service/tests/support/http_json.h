/*
 * Helpers for answers of the real binary. parse throws on a body that isn't JSON, while error_code
 * tolerates one and returns a marker holding the body. bearer builds the Authorization header from
 * the session's access_token.
 */
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "support/service_process.h"

namespace tavu::service::testing {

// Reading JSON answers of the real binary.
inline nlohmann::json parse(const HttpAnswer& answer) { return nlohmann::json::parse(answer.body); }

inline std::string error_code(const HttpAnswer& answer) {
  const auto body = nlohmann::json::parse(answer.body, nullptr, false);
  if (!body.is_object() || !body.contains("error")) return "(no error: " + answer.body + ")";
  return body["error"]["code"].get<std::string>();
}

inline std::map<std::string, std::string> bearer(const nlohmann::json& session) {
  return {{"Authorization", "Bearer " + session["access_token"].get<std::string>()}};
}

}  // namespace tavu::service::testing
