/*
 * Turns an uncompressed P-256 point into an OpenSSL public key, used either to check the point
 * alone or to verify an ECDSA signature with SHA-256. load_key builds the key from parameters
 * (group name and public key octets) and then runs OpenSSL's public key check, so both entry
 * points refuse the same points. Each OpenSSL object is held by a unique_ptr whose deleter picks
 * the matching free function by overload.
 */
#include "webauthn/es256.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace tavu::service::webauthn {
namespace {

struct OpenSslRelease {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  void operator()(OSSL_PARAM_BLD* builder) const { OSSL_PARAM_BLD_free(builder); }
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
// Owned<T> compiles only for the five types OpenSslRelease has an overload for.
template <class T>
using Owned = std::unique_ptr<T, OpenSslRelease>;

// 0x04 followed by a 32-byte x and a 32-byte y.
constexpr std::size_t kPointSize = 65;

// The public key, or nothing when the bytes are not a point on the curve.
Owned<EVP_PKEY> load_key(std::span<const std::uint8_t> point) {
  // Compressed forms, any other prefix and any other length are refused before OpenSSL is asked.
  if (point.size() != kPointSize || point[0] != 0x04) return nullptr;
  Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
  if (!builder ||
      OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) !=
          1 ||
      OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                       point.size()) != 1) {
    return nullptr;
  }
  Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(builder.get()));
  Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1) return nullptr;
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  Owned<EVP_PKEY> key(raw);
  Owned<EVP_PKEY_CTX> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  // The public key check tests the key, including whether the point lies on the curve, before the
  // key is returned.
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return key;
}

}  // namespace

// The key is built and freed at once; only whether load_key succeeded matters.
bool es256_valid_key(std::span<const std::uint8_t> point) { return load_key(point) != nullptr; }

bool es256_verify(std::span<const std::uint8_t> point, std::span<const std::uint8_t> message,
                  std::span<const std::uint8_t> signature) {
  const auto key = load_key(point);
  Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
  if (!key || !context ||
      EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    return false;
  }
  // EVP_DigestVerify hashes the message with SHA-256 itself. Only a result of 1 passes, so an
  // error and a mismatch both give false.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

}  // namespace tavu::service::webauthn
