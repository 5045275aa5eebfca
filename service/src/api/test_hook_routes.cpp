/*
 * Test-only routes that let a test read the mail drop, queue injected faults, reset rate limits,
 * and read or move the service clock. Each handler is a plain Services function bound with
 * bind_handler. The application registers these routes only when test hooks are on and it listens
 * on loopback.
 */
#include "api/replies.h"
#include "api/routes.h"

namespace tavu::service {
namespace {

Response mailbox(Services& services, const Request& request) {
  const auto to = request.query.find("to");
  // A 'to' that is present but empty is passed on as it is.
  if (to == request.query.end()) {
    return failure_reply(bad_request("Query parameter 'to' is required.", "missing_field"));
  }
  auto messages = nlohmann::json::array();
  for (const auto& mail : services.mailbox.messages_to(to->second)) {
    messages.push_back(
        {{"to", mail.to}, {"kind", mail.kind}, {"code", mail.code}, {"sent_at", mail.sent_at}});
  }
  return json_reply({{"messages", messages}});
}

Result<std::int64_t> integer_field(const nlohmann::json& body, const char* name,
                                   std::int64_t fallback) {
  const auto found = body.find(name);
  // Only absence falls back to the default; null or 2.5 is refused as not an integer.
  if (found == body.end()) return fallback;
  if (!found->is_number_integer()) {
    return bad_request(std::string("Field '") + name + "' must be an integer.", "invalid_field");
  }
  return found->get<std::int64_t>();
}

Response add_fault(Services& services, const Request& request) {
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto path = required_text(*body, "path");
  if (!path) return failure_reply(path.failure());
  auto method = optional_text(*body, "method", 16);
  if (!method) return failure_reply(method.failure());
  auto status = integer_field(*body, "status", 0);
  auto delay = integer_field(*body, "delay_ms", 0);
  auto count = integer_field(*body, "count", 1);
  // All three fields are read first, then the first failure is reported in the order status,
  // delay, count.
  for (const auto* field : {&status, &delay, &count}) {
    if (!*field) return failure_reply(field->failure());
  }
  const auto drop = body->find("drop");
  if (drop != body->end() && !drop->is_boolean()) {
    return failure_reply(bad_request("Field 'drop' must be true or false.", "invalid_field"));
  }
  // A status of 0 means no injected status, only a delay or a drop. For example, status 503,
  // delay_ms 2000, count 3 is accepted, while status 302 or count 0 is not.
  if ((*status != 0 && (*status < 400 || *status > 599)) || *delay < 0 || *delay > 60000 ||
      *count < 1) {
    return failure_reply(bad_request("status must be 400-599, delay_ms 0-60000, count >= 1."));
  }
  // An absent method is stored as "".
  services.faults.add(Fault{method->value_or(""), *path, static_cast<int>(*status),
                            std::chrono::milliseconds(*delay),
                            drop != body->end() && drop->get<bool>(), static_cast<int>(*count)});
  return json_reply({{"ok", true}});
}

Response clear_faults(Services& services, const Request&) {
  services.faults.clear();
  return json_reply({{"ok", true}});
}

Response clear_rate_limits(Services& services, const Request&) {
  // Lets a test start with fresh budgets after earlier runs have hit limits.
  services.limiter.clear();
  return json_reply({{"ok", true}});
}

Response clock(Services& services, const Request&) {
  return json_reply(
      {{"now", services.clock.now_seconds()}, {"offset_sec", services.clock.offset_seconds()}});
}

Response advance_clock(Services& services, const Request& request) {
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto seconds = integer_field(*body, "advance_sec", 0);
  if (!seconds) return failure_reply(seconds.failure());
  services.clock.advance(*seconds);
  // With no advance_sec the clock moves by 0, so the reply just reports the current clock.
  return clock(services, request);
}

}  // namespace

void add_test_hook_routes(Router& router, Services& services) {
  router.add("GET", "/__test/mailbox", bind_handler(services, mailbox));
  router.add("POST", "/__test/faults", bind_handler(services, add_fault));
  router.add("DELETE", "/__test/faults", bind_handler(services, clear_faults));
  router.add("DELETE", "/__test/rate-limits", bind_handler(services, clear_rate_limits));
  router.add("GET", "/__test/clock", bind_handler(services, clock));
  router.add("POST", "/__test/clock", bind_handler(services, advance_clock));
}

}  // namespace tavu::service
