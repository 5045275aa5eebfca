/*
 * Serves the key bundles kept in services.keys. A device uploads its bundle with PUT /v1/keys and
 * can read how many one-time prekeys remain. Other callers fetch a user's latest bundle or every
 * device's bundle. Both fetches first pass bundle_limits, which applies per-pair, per-requester
 * and per-target rate limits unless the caller asks for their own keys. bundle_json renders a
 * fetched bundle and adds the optional pq and one-time prekeys only when they are present.
 */
#include "api/replies.h"
#include "api/routes.h"
#include "keys/bundle.h"
#include "util/clock.h"

namespace tavu::service {
namespace {

// Each fetch of another user's bundle hands out one-time prekeys, which the owner tops up every
// half hour (60 at most). Limits per requester, per pair and per target keep a stranger, or a
// few, from draining them faster; the owner's own devices are not limited.
constexpr RateLimit kBundlesPerRequester{100, 600};
constexpr RateLimit kBundlesPerPair{6, 600};
constexpr RateLimit kBundlesPerTarget{20, 600};

Status bundle_limits(Services& services, const Caller& caller, const std::string& target) {
  // The comparison is on user id only, so any of the caller's devices may fetch the caller's own
  // bundles without limit.
  if (target == caller.user_id) return Done{};
  const std::pair<std::string, RateLimit> limits[] = {
      {"bundles|" + caller.user_id + "|" + target, kBundlesPerPair},
      {"bundles|" + caller.user_id, kBundlesPerRequester},
      {"bundles-of|" + target, kBundlesPerTarget},
  };
  // Keys are checked in the listed order, and checking stops at the first one over its limit and
  // returns that failure, so later keys are not consulted for that request.
  for (const auto& [key, limit] : limits) {
    if (auto within = within_limit(services, key, limit); !within) return within;
  }
  return Done{};
}

nlohmann::json signed_json(const SignedPrekey& key) {
  return {{"key_id", key.key_id}, {"public_key", key.public_key}, {"signature", key.signature}};
}

nlohmann::json bundle_json(const FetchedBundle& bundle) {
  nlohmann::json out{{"user_id", bundle.user_id},
                     {"device_id", bundle.device_id},
                     {"identity_pubkey", bundle.identity_pubkey},
                     {"signing_pubkey", bundle.signing_pubkey},
                     {"signed_prekey", signed_json(bundle.signed_prekey)},
                     {"caps", bundle.caps},
                     {"platform", bundle.platform},
                     {"created_at", iso8601(bundle.created_at)}};
  if (bundle.pq_prekey) out["pq_prekey"] = signed_json(*bundle.pq_prekey);
  if (bundle.one_time_prekey) {
    // The one-time prekey carries no signature, unlike the signed and pq prekeys.
    out["one_time_prekey"] = {{"key_id", bundle.one_time_prekey->key_id},
                              {"public_key", bundle.one_time_prekey->public_key}};
  }
  return out;
}

Response put_bundle(Services& services, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto bundle = parse_bundle(*body);
  if (!bundle) return failure_reply(bundle.failure());
  // upload gets the whole caller, not just the user id, and reports how many one-time prekeys
  // remain, which the reply echoes.
  auto remaining = services.keys.upload(*caller, *bundle);
  if (!remaining) return failure_reply(remaining.failure());
  return json_reply({{"one_time_remaining", *remaining}});
}

Response key_status(Services& services, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  return json_reply({{"one_time_remaining", services.keys.remaining(*caller)}});
}

Response user_bundle(Services& services, const Request& request, const PathParams& params) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // The limits are applied before the lookup, so a fetch for a user with no bundle still goes
  // through them.
  if (auto limit = bundle_limits(services, *caller, params.at("user")); !limit) {
    return failure_reply(limit.failure());
  }
  auto bundle = services.keys.fetch_latest(params.at("user"));
  if (!bundle) return failure_reply(bundle.failure());
  return json_reply({{"bundle", bundle_json(*bundle)}});
}

Response user_devices(Services& services, const Request& request, const PathParams& params) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // Uses the same limit keys as user_bundle, however many devices come back.
  if (auto limit = bundle_limits(services, *caller, params.at("user")); !limit) {
    return failure_reply(limit.failure());
  }
  auto devices = nlohmann::json::array();
  // A user with no bundles gives an empty devices array rather than an error, since fetch_all
  // returns a plain list.
  for (const auto& bundle : services.keys.fetch_all(params.at("user"))) {
    devices.push_back(bundle_json(bundle));
  }
  return json_reply({{"devices", devices}});
}

}  // namespace

void add_key_routes(Router& router, Services& services) {
  router.add("PUT", "/v1/keys", bind_handler(services, put_bundle));
  router.add("GET", "/v1/keys/status", bind_handler(services, key_status));
  router.add("GET", "/v1/keys/{user}", bind_handler(services, user_bundle));
  router.add("GET", "/v1/keys/{user}/devices", bind_handler(services, user_devices));
}

}  // namespace tavu::service
