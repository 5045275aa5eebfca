/*
 * Accepts a signed-in user's report of a target in a conversation. It checks the three required
 * text fields, rate-limits per user and stores the report through ReportStore, answering 201.
 */
#include "api/conversation_routes.h"
#include "api/replies.h"

namespace tavu::service {
namespace {

constexpr RateLimit kReportLimit{20, 3600};

Response add(Services& services, ReportStore& reports, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  Report report;
  // Each tuple pairs a field name with a pointer into report and a byte cap. The reason's cap is
  // four times kMaxReason.
  for (const auto& [name, field, max] :
       {std::tuple{"target_id", &report.target_id, ReportStore::kMaxId},
        {"conversation_id", &report.conversation_id, ReportStore::kMaxId},
        {"reason", &report.reason, 4 * ReportStore::kMaxReason}}) {
    auto value = required_text(*body, name, max);
    if (!value) return failure_reply(value.failure());
    *field = std::move(*value);
  }
  // Counted only after validation, so malformed reports do not spend the user's hourly budget.
  if (auto allowed = within_limit(services, "reports:" + caller->user_id, kReportLimit); !allowed) {
    return failure_reply(allowed.failure());
  }
  auto stored = reports.add(caller->user_id, report);
  if (!stored) return failure_reply(stored.failure());
  return json_reply({{"ok", true}}, 201);
}

}  // namespace

void add_report_routes(Router& router, Services& services, ReportStore& reports) {
  auto& s = services;
  auto& r = reports;
  router.add("POST", "/v1/reports",
             [&s, &r](const Request& request, const PathParams&) { return add(s, r, request); });
}

}  // namespace tavu::service
