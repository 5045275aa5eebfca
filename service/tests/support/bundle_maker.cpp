/*
 * Makes one libsodium signing key pair per object, plus random identity, signed prekey and pq
 * prekey bytes. bundle assembles them into upload JSON, signing the signed prekey's raw bytes and
 * the pq prekey after the tavu-pq-prekey-v1 label.
 */
#include "support/bundle_maker.h"

#include <sodium.h>

#include <string_view>

namespace tavu::service::testing {

// The signing secret is sized to crypto_sign_SECRETKEYBYTES so crypto_sign_keypair can fill it.
BundleMaker::BundleMaker()
    : identity_(base64_encode(random_bytes(32))),
      signing_secret_(crypto_sign_SECRETKEYBYTES),
      signed_prekey_(random_bytes(32)),
      pq_prekey_(random_bytes(1184)) {
  Bytes public_key(crypto_sign_PUBLICKEYBYTES);
  crypto_sign_keypair(public_key.data(), signing_secret_.data());
  signing_public_ = base64_encode(public_key);
}

std::string BundleMaker::sign(const Bytes& message) const {
  Bytes signature(crypto_sign_BYTES);
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                       signing_secret_.data());
  return base64_encode(signature);
}

// One-time keys are new random bytes on every call; the defaults give key ids 100 to 199.
nlohmann::json BundleMaker::bundle(std::int64_t first_id, int count) const {
  constexpr std::string_view kPqLabel = "tavu-pq-prekey-v1";
  Bytes pq_message(kPqLabel.begin(), kPqLabel.end());
  pq_message.insert(pq_message.end(), pq_prekey_.begin(), pq_prekey_.end());
  auto one_time = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    one_time.push_back({{"key_id", first_id + i}, {"public_key", base64_encode(random_bytes(32))}});
  }
  return {
      {"identity_pubkey", identity_},
      {"signing_pubkey", signing_public_},
      {"signed_prekey",
       {{"key_id", 1},
        {"public_key", base64_encode(signed_prekey_)},
        {"signature", sign(signed_prekey_)}}},
      {"pq_prekey",
       {{"key_id", 1}, {"public_key", base64_encode(pq_prekey_)}, {"signature", sign(pq_message)}}},
      {"one_time_prekeys", one_time},
      {"caps", {"tsv2", "pq1", "dr2"}}};
}

}  // namespace tavu::service::testing
