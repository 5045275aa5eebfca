/*
 * Serves the three steps of linking a new device by QR code. The new device creates a link request
 * and gets an id and a secret, then polls the status route with that secret. A signed-in device
 * approves the link with the same secret and an identity public key. Each handler applies its rate
 * limits, parses the JSON body and validates its text fields before calling LinkRequests, and any
 * failed Result becomes an error reply. Approval also needs a step-up confirmation from the
 * approving device.
 */
#include "api/device_fields.h"
#include "api/replies.h"
#include "api/routes.h"
#include "api/step_up.h"
#include "api/user_json.h"
#include "qr/link_requests.h"

namespace tavu::service {
namespace {

constexpr RateLimit kNewLimit{30, 60};
// The new device polls every 1.5 s; a page left open in several tabs still fits.
constexpr RateLimit kStatusPerLink{90, 60};
// The per-client budget is shared by every link one peer polls, while kStatusPerLink caps a single
// link id whoever asks for it.
constexpr RateLimit kStatusPerClient{600, 60};
constexpr RateLimit kApproveLimit{10, 60};

// The limit is counted per peer before the body is read, so malformed requests spend it too.
Response create_link(Services& services, LinkRequests& links, const Request& request) {
  if (auto limit = within_limit(services, "qr-new|" + request.peer, kNewLimit); !limit) {
    return failure_reply(limit.failure());
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto device = device_fields(*body);
  if (!device) return failure_reply(device.failure());
  auto link = links.create(*device);
  if (!link) return failure_reply(link.failure());
  return json_reply(
      {{"id", link->id}, {"secret", link->secret}, {"key_mode", LinkRequests::kKeyMode}});
}

Response link_status(Services& services, LinkRequests& links, const Request& request,
                     const PathParams& params) {
  // The path id goes into the limit key before any secret is checked, so polling an unknown id
  // still spends that id's budget.
  const auto& id = params.at("id");
  // Both pairs have one type, std::pair<std::string, RateLimit>. The per-link key is tried first,
  // and a refusal there returns before the per-client key is counted.
  for (auto [key, limit] : {std::pair{"qr-status|" + id, kStatusPerLink},
                            std::pair{"qr-status|" + request.peer, kStatusPerClient}}) {
    if (auto within = within_limit(services, key, limit); !within) {
      return failure_reply(within.failure());
    }
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto secret = required_text(*body, "secret", 256);
  if (!secret) return failure_reply(secret.failure());
  auto status = links.status(id, *secret);
  if (!status) return failure_reply(status.failure());
  // An empty optional inside a successful Result means the link exists but has not been approved
  // yet.
  if (!status->has_value()) return json_reply({{"status", "pending"}});
  const auto& linked = **status;
  return json_reply({{"status", "approved"},
                     {"access_token", linked.session.access_token},
                     {"refresh_token", linked.session.refresh_token},
                     {"user", user_json(linked.session.user)},
                     {"device_id", linked.session.device_id},
                     {"key_mode", LinkRequests::kKeyMode},
                     {"identity_pubkey", linked.identity_pubkey}});
}

Response approve_link(Services& services, LinkRequests& links, const Request& request,
                      const PathParams& params) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // Keyed by the approving device rather than the peer, so each signed-in device gets its own
  // approval budget.
  if (auto limit = within_limit(services, "qr-approve|" + caller->device_id, kApproveLimit);
      !limit) {
    return failure_reply(limit.failure());
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto secret = required_text(*body, "secret", 256);
  if (!secret) return failure_reply(secret.failure());
  auto key = required_text(*body, "identity_pubkey", 128);
  if (!key) return failure_reply(key.failure());
  const auto& id = params.at("id");
  // This check comes before step-up because require_step_up defaults to StepUpToken::kUse and
  // spends the token. A wrong secret or key is refused without using up the caller's confirmation.
  if (auto usable = links.check_approval(id, *secret, *key); !usable) {
    return failure_reply(usable.failure());
  }
  if (auto confirmed = require_step_up(services, *caller, request); !confirmed) {
    return failure_reply(confirmed.failure());
  }
  if (auto approved = links.approve(*caller, id, *secret, *key); !approved) {
    return failure_reply(approved.failure());
  }
  return json_reply({{"ok", true}});
}

}  // namespace

void add_qr_routes(Router& router, Services& services, LinkRequests& links) {
  router.add("POST", "/v1/auth/qr/new",
             [&services, &links](const Request& request, const PathParams&) {
               return create_link(services, links, request);
             });
  router.add("POST", "/v1/auth/qr/{id}/status",
             [&services, &links](const Request& request, const PathParams& params) {
               return link_status(services, links, request, params);
             });
  router.add("POST", "/v1/auth/qr/{id}/approve",
             [&services, &links](const Request& request, const PathParams& params) {
               return approve_link(services, links, request, params);
             });
}

}  // namespace tavu::service
