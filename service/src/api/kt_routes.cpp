/*
 * Registers four GET routes on the log. One returns the current signed head with the log's public
 * key. One returns an inclusion proof for a user's device, one a consistency proof from an earlier
 * tree size, and one lists the caller's own entries. Every route except the head first needs a
 * caller accepted by require_caller. Any failure from parsing or from the log becomes a reply
 * through failure_reply and ends the handler.
 */
#include <charconv>

#include "api/kt_json.h"
#include "api/replies.h"
#include "api/routes.h"

namespace tavu::service {
namespace {

// An absent parameter and an empty one both count as missing, so '?user=' is refused with
// missing_field and never reaches the log.
Result<std::string> query_text(const Request& request, const char* name) {
  const auto found = request.query.find(name);
  if (found == request.query.end() || found->second.empty()) {
    return bad_request(std::string("Query parameter '") + name + "' is required.", "missing_field");
  }
  return found->second;
}

Response head(Services& services, const Request&) {
  // cosigs is an empty array in this reply.
  return json_reply({{"public_key", base64_encode(services.log.public_key())},
                     {"head", head_json(services.log.head())},
                     {"cosigs", nlohmann::json::array()}});
}

Response proof(Services& services, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto user = query_text(request, "user");
  if (!user) return failure_reply(user.failure());
  auto device = query_text(request, "device");
  if (!device) return failure_reply(device.failure());
  auto inclusion = services.log.inclusion(*user, *device);
  if (!inclusion) return failure_reply(inclusion.failure());
  return json_reply({{"entry", entry_json(inclusion->entry)},
                     {"head", head_json(inclusion->head)},
                     {"proof", hashes_json(inclusion->proof)}});
}

Response consistency(Services& services, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto from_text = query_text(request, "from");
  if (!from_text) return failure_reply(from_text.failure());
  std::uint64_t from = 0;
  const auto* end = from_text->data() + from_text->size();
  // Checking ptr against end rejects trailing text that from_chars would otherwise stop at. '12'
  // gives 12, while '12a' is refused with invalid_size. '-1' is also refused, because from_chars
  // accepts no minus sign for an unsigned type.
  if (auto [ptr, error] = std::from_chars(from_text->data(), end, from);
      error != std::errc() || ptr != end) {
    return failure_reply(bad_request("from must be a whole number.", "invalid_size"));
  }
  auto answer = services.log.consistency(from);
  if (!answer) return failure_reply(answer.failure());
  return json_reply({{"head", head_json(answer->head)}, {"proof", hashes_json(answer->proof)}});
}

Response mine(Services& services, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  auto entries = nlohmann::json::array();
  // Entries are looked up by the caller's own user_id, and no query parameter selects a different
  // user.
  for (const auto& entry : services.log.entries_of(caller->user_id)) {
    entries.push_back(entry_json(entry));
  }
  return json_reply({{"entries", entries}});
}

}  // namespace

void add_kt_routes(Router& router, Services& services) {
  router.add("GET", "/v1/kt/head", bind_handler(services, head));
  router.add("GET", "/v1/kt/proof", bind_handler(services, proof));
  router.add("GET", "/v1/kt/consistency", bind_handler(services, consistency));
  router.add("GET", "/v1/kt/mine", bind_handler(services, mine));
}

}  // namespace tavu::service
