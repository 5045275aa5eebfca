// A key bundle upload's JSON body through the service's checks (key sizes, signatures of the
// signed and post-quantum prekeys, one-time prekey ids, capabilities). A refusal must be a
// clear 400; an accepted bundle must hold what the checks promise and read back unchanged
// once written out again.
#include <nlohmann/json.hpp>
#include <set>

#include "fuzz_inputs.h"
#include "keys/bundle.h"
#include "util/encoding.h"

namespace {

using namespace tavu::service;
using fuzz::require;
using nlohmann::json;

json signed_json(const SignedPrekey& key) {
  return {{"key_id", key.key_id}, {"public_key", key.public_key}, {"signature", key.signature}};
}

json upload_of(const Bundle& bundle) {
  json out{{"identity_pubkey", bundle.identity_pubkey},
           {"signing_pubkey", bundle.signing_pubkey},
           {"signed_prekey", signed_json(bundle.signed_prekey)},
           {"one_time_prekeys", json::array()},
           {"caps", bundle.caps}};
  if (bundle.pq_prekey) out["pq_prekey"] = signed_json(*bundle.pq_prekey);
  for (const auto& key : bundle.one_time_prekeys) {
    out["one_time_prekeys"].push_back({{"key_id", key.key_id}, {"public_key", key.public_key}});
  }
  return out;
}

std::size_t decoded_size(const std::string& base64) {
  const auto bytes = base64_decode(base64);
  require(bytes.has_value());
  return bytes->size();
}

void check_accepted(const Bundle& bundle) {
  require(decoded_size(bundle.identity_pubkey) == 32);
  require(decoded_size(bundle.signing_pubkey) == 32);
  require(decoded_size(bundle.signed_prekey.public_key) == 32);
  if (bundle.pq_prekey) require(decoded_size(bundle.pq_prekey->public_key) == 1184);
  require(bundle.one_time_prekeys.size() <= kMaxOneTimePrekeys);
  std::set<std::int64_t> ids;
  for (const auto& key : bundle.one_time_prekeys) {
    require(key.key_id >= 0 && key.key_id <= 0xFFFFFFFFLL);
    require(ids.insert(key.key_id).second);
    require(decoded_size(key.public_key) == 32);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto body = json::parse(data, data + size, nullptr, false);
  if (body.is_discarded()) return 0;
  const auto bundle = parse_bundle(body);
  if (!bundle) {
    require(bundle.failure().status == 400 && bundle.failure().code == "invalid_bundle");
    require(!bundle.failure().message.empty());
    return 0;
  }
  check_accepted(*bundle);
  const auto written = upload_of(*bundle);
  // Keys are kept as they were sent: a value has one spelling.
  for (const auto* name : {"identity_pubkey", "signing_pubkey"})
    require(written[name] == body[name]);
  for (const auto* field : {"public_key", "signature"}) {
    require(written["signed_prekey"][field] == body["signed_prekey"][field]);
  }
  const auto again = parse_bundle(written);
  require(again.ok() && upload_of(*again) == written);
  return 0;
}
