/*
 * Registers two client routes through bind_handler. GET /v1/locale guesses a language from the
 * Accept-Language header and needs no signed-in caller. POST /v1/diagnostics lets a signed-in
 * device file a short report, which is rate limited per device and handed to services.diagnostics.
 */
#include "api/replies.h"
#include "api/routes.h"

namespace tavu::service {
namespace {

constexpr RateLimit kDiagnosticsLimit{5, 60};

// Without a location database the best guess is the browser's own first language.
std::string language_from(const std::string& accept_language) {
  // Keeps the leading run of ASCII letters, lower-cased, and stops at the first other character.
  // "en-US,en;q=0.9" gives "en", while "*" or an empty header gives "" and so falls back to "tr".
  std::string tag;
  for (const char c : accept_language) {
    if (c >= 'A' && c <= 'Z') {
      tag.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c >= 'a' && c <= 'z') {
      tag.push_back(c);
    } else {
      break;
    }
  }
  return tag.size() >= 2 && tag.size() <= 3 ? tag : "tr";
}

Response locale(Services&, const Request& request) {
  return json_reply({{"language", language_from(request.header("accept-language"))}});
}

Response diagnostics(Services& services, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // The key uses the device id, so each device of one account has its own budget, and it is
  // checked before the body is parsed.
  if (auto limit = within_limit(services, "diagnostics|" + caller->device_id, kDiagnosticsLimit);
      !limit) {
    return failure_reply(limit.failure());
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  std::string fields[3];
  const char* names[3] = {"platform", "version", "category"};
  for (int i = 0; i < 3; ++i) {
    // Each field is required text of at most 64 bytes, and the first failing field ends the
    // request before anything is recorded.
    auto text = required_text(*body, names[i], 64);
    if (!text) return failure_reply(text.failure());
    fields[i] = std::move(*text);
  }
  if (auto recorded = services.diagnostics.record(*caller, fields[0], fields[1], fields[2]);
      !recorded) {
    return failure_reply(recorded.failure());
  }
  return json_reply({{"ok", true}});
}

}  // namespace

void add_client_routes(Router& router, Services& services) {
  router.add("GET", "/v1/locale", bind_handler(services, locale));
  router.add("POST", "/v1/diagnostics", bind_handler(services, diagnostics));
}

}  // namespace tavu::service
