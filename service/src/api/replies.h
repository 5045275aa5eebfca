#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/services.h"
#include "http/message.h"
#include "http/rate_limiter.h"
#include "http/router.h"
#include "util/result.h"

namespace tavu::service {

Response json_reply(const nlohmann::json& body, int status = 200);
// {"error": {"code", "message", "retry_after"}} with the failure's status.
Response failure_reply(const Failure& failure);

// Fields of a JSON request body, each with a clear 400 when missing or of the wrong type.
Result<nlohmann::json> json_object(const Request& request);
Result<std::string> required_text(const nlohmann::json& body, const char* name,
                                  std::size_t max_bytes = 1024);
Result<std::optional<std::string>> optional_text(const nlohmann::json& body, const char* name,
                                                 std::size_t max_bytes = 1024);
// A boolean field; absent or null reads as false.
Result<bool> optional_flag(const nlohmann::json& body, const char* name);
Result<bool> required_flag(const nlohmann::json& body, const char* name);

// The caller behind the bearer token, or a 401.
Result<Caller> require_caller(Services& services, const Request& request);

using PlainHandler = Response (*)(Services&, const Request&);
using ParamHandler = Response (*)(Services&, const Request&, const PathParams&);
Handler bind_handler(Services& services, PlainHandler handler);
Handler bind_handler(Services& services, ParamHandler handler);

// Counts the request against `limit` under `key`; a 429 with retry_after when over.
Status within_limit(Services& services, const std::string& key, RateLimit limit);

}  // namespace tavu::service
