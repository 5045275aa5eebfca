/*
 * Validates an uploaded prekey bundle given as JSON and returns it with every key re-encoded as
 * base64. parse_bundle checks the fields in a fixed order and stops at the first failure, which
 * becomes a bad request with code "invalid_bundle" naming the JSON path. key_field decodes and
 * length-checks each key, key_id bounds the ids, and signed_record verifies each prekey's
 * signature against the bundle's own signing key before the optional lists are read.
 */
#include "keys/bundle.h"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "util/encoding.h"

namespace tavu::service {
namespace {

constexpr std::size_t kX25519Bytes = 32;
constexpr std::size_t kEd25519Bytes = 32;
constexpr std::size_t kMlKem768PublicBytes = 1184;
constexpr std::size_t kSignatureBytes = 64;
constexpr std::string_view kPqLabel = "tavu-pq-prekey-v1";
constexpr std::size_t kMaxCaps = 16;
constexpr std::size_t kMaxCapLength = 32;

// Builds messages such as "signed_prekey.signature does not verify with signing_pubkey.".
Failure invalid(const std::string& field, const std::string& problem) {
  return bad_request(field + " " + problem + ".", "invalid_bundle");
}

Result<Bytes> key_field(const nlohmann::json& object, const std::string& name, std::size_t size,
                        const std::string& path) {
  const auto found = object.find(name);
  // A missing member and a non-string value get the same message.
  if (found == object.end() || !found->is_string()) return invalid(path, "must be a base64 text");
  auto bytes = base64_decode(found->get_ref<const std::string&>());
  if (!bytes) return invalid(path, "is not valid base64");
  // The length is checked on the decoded bytes, so a 32-byte key arrives as 44 base64 characters
  // with padding.
  if (bytes->size() != size) {
    return invalid(path, "must hold " + std::to_string(size) + " bytes");
  }
  return std::move(*bytes);
}

Result<std::int64_t> key_id(const nlohmann::json& object, const std::string& path) {
  const auto found = object.find("key_id");
  if (found == object.end() || !found->is_number_integer()) {
    return invalid(path + ".key_id", "must be an integer");
  }
  const auto id = found->get<std::int64_t>();
  // Ids must fit in 32 unsigned bits, 0 through 4294967295; negative values are refused too.
  if (id < 0 || id > 0xFFFFFFFFLL) return invalid(path + ".key_id", "is out of range");
  return id;
}

bool signature_verifies(const Bytes& signature, const Bytes& message, const Bytes& signing_key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     signing_key.data()) == 0;
}

// A signed prekey record: its key of `size` bytes, signed over `label` followed by the key.
Result<SignedPrekey> signed_record(const nlohmann::json& body, const std::string& name,
                                   std::size_t size, std::string_view label,
                                   const Bytes& signing_key) {
  // at throws when the member is absent, so each caller checks that it is present before calling.
  const auto& record = body.at(name);
  if (!record.is_object()) return invalid(name, "must be an object");
  auto id = key_id(record, name);
  if (!id) return id.failure();
  auto key = key_field(record, "public_key", size, name + ".public_key");
  if (!key) return key.failure();
  auto signature = key_field(record, "signature", kSignatureBytes, name + ".signature");
  if (!signature) return signature.failure();
  // The signed message is the label followed by the raw key; with the empty label used for
  // signed_prekey it is just the 32 key bytes.
  Bytes message(label.begin(), label.end());
  message.insert(message.end(), key->begin(), key->end());
  if (!signature_verifies(*signature, message, signing_key)) {
    return invalid(name + ".signature", "does not verify with signing_pubkey");
  }
  return SignedPrekey{*id, base64_encode(*key), base64_encode(*signature)};
}

Result<std::vector<OneTimePrekey>> one_time_list(const nlohmann::json& body) {
  std::vector<OneTimePrekey> keys;
  const auto found = body.find("one_time_prekeys");
  // An absent or null list means no new one-time prekeys, not an error.
  if (found == body.end() || found->is_null()) return keys;
  if (!found->is_array()) return invalid("one_time_prekeys", "must be a list");
  if (found->size() > kMaxOneTimePrekeys) {
    return invalid("one_time_prekeys",
                   "holds more than " + std::to_string(kMaxOneTimePrekeys) + " keys");
  }
  std::set<std::int64_t> seen;
  for (std::size_t i = 0; i < found->size(); ++i) {
    const auto& item = (*found)[i];
    const auto path = "one_time_prekeys[" + std::to_string(i) + "]";
    if (!item.is_object()) return invalid(path, "must be an object");
    auto id = key_id(item, path);
    if (!id) return id.failure();
    // The set only catches ids repeated within this upload.
    if (!seen.insert(*id).second) return invalid(path + ".key_id", "repeats an earlier id");
    auto key = key_field(item, "public_key", kX25519Bytes, path + ".public_key");
    if (!key) return key.failure();
    keys.push_back({*id, base64_encode(*key)});
  }
  return keys;
}

Result<std::vector<std::string>> caps_list(const nlohmann::json& body) {
  std::vector<std::string> caps;
  const auto found = body.find("caps");
  if (found == body.end() || found->is_null()) return caps;
  // At most 16 entries are allowed.
  if (!found->is_array() || found->size() > kMaxCaps) {
    return invalid("caps", "must be a short list of names");
  }
  for (const auto& item : *found) {
    // Each name must be 1 to 32 bytes long and hold no comma.
    if (!item.is_string() || item.get_ref<const std::string&>().empty() ||
        item.get_ref<const std::string&>().size() > kMaxCapLength ||
        item.get_ref<const std::string&>().find(',') != std::string::npos) {
      return invalid("caps", "must hold short names without commas");
    }
    caps.push_back(item.get<std::string>());
  }
  return caps;
}

}  // namespace

Result<Bundle> parse_bundle(const nlohmann::json& body) {
  if (!body.is_object()) return bad_request("The bundle must be a JSON object.", "invalid_bundle");
  // The signing key is decoded before any prekey because both prekey signatures are checked
  // against it.
  auto identity = key_field(body, "identity_pubkey", kX25519Bytes, "identity_pubkey");
  if (!identity) return identity.failure();
  auto signing = key_field(body, "signing_pubkey", kEd25519Bytes, "signing_pubkey");
  if (!signing) return signing.failure();
  if (!body.contains("signed_prekey")) return invalid("signed_prekey", "is missing");
  auto signed_prekey = signed_record(body, "signed_prekey", kX25519Bytes, "", *signing);
  if (!signed_prekey) return signed_prekey.failure();

  std::optional<SignedPrekey> pq;
  // A pq_prekey that is absent or null stays empty; any other value must be a valid signed record.
  if (body.contains("pq_prekey") && !body["pq_prekey"].is_null()) {
    auto record = signed_record(body, "pq_prekey", kMlKem768PublicBytes, kPqLabel, *signing);
    if (!record) return record.failure();
    pq = *record;
  }
  auto one_time = one_time_list(body);
  if (!one_time) return one_time.failure();
  auto caps = caps_list(body);
  if (!caps) return caps.failure();
  // Keys are returned as base64_encode of the decoded bytes, not as the uploaded text.
  return Bundle{base64_encode(*identity), base64_encode(*signing), *signed_prekey, pq,
                std::move(*one_time),     std::move(*caps)};
}

}  // namespace tavu::service
