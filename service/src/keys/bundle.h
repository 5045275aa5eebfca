#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace tavu::service {

struct SignedPrekey {
  std::int64_t key_id = 0;
  std::string public_key;  // base64
  std::string signature;   // base64
};

struct OneTimePrekey {
  std::int64_t key_id = 0;
  std::string public_key;
};

// An uploaded prekey bundle whose lengths and signatures have been checked.
struct Bundle {
  std::string identity_pubkey;
  std::string signing_pubkey;
  SignedPrekey signed_prekey;
  std::optional<SignedPrekey> pq_prekey;
  std::vector<OneTimePrekey> one_time_prekeys;
  std::vector<std::string> caps;
};

inline constexpr std::size_t kMaxOneTimePrekeys = 200;

// Checks an uploaded bundle: X25519 keys of 32 bytes, an Ed25519 signing key, 64-byte
// signatures that verify (signed prekey over its raw key, PQ prekey over "tavu-pq-prekey-v1"
// and its 1184-byte key), distinct one-time ids, and a short list of capability names.
Result<Bundle> parse_bundle(const nlohmann::json& body);

}  // namespace tavu::service
