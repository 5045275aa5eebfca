/*
 * Builds the byte-level primitives the known-answer tests need from libsodium and OpenSSL: Base64
 * and big-endian encodings, X25519 and Ed25519, SHA-256 with HMAC, HKDF and PBKDF2, and IETF
 * ChaCha20-Poly1305 sealing. Every function takes and returns plain byte vectors and keeps no
 * state between calls, so they can be called in any order. The Ed25519 functions start from a seed
 * and rebuild the key pair on each call. Where a wrapper checks a library return code, a failure
 * becomes an exception, except in ed25519_verify, which answers false.
 */
#include "kat_primitives.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sodium.h>

#include <memory>
#include <stdexcept>

namespace tavu::kat {

Bytes from_base64(std::string_view text) {
  // Base64 never decodes to more bytes than it has characters, so the text length is enough for
  // the buffer; for example, "QUJD" fills 3 of the 4 bytes before the trim.
  Bytes out(text.size());
  std::size_t length = 0;
  // With no ignore set and no end pointer, any whitespace or trailing characters make the whole
  // decode fail.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::invalid_argument("not base64: " + std::string(text));
  }
  out.resize(length);
  return out;
}

std::string to_base64(const Bytes& bytes) {
  // The encoded length counts a terminating NUL: 3 bytes give 4 characters plus 1, and an empty
  // input gives "".
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Bytes utf8(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// For example, 0x01020304 gives {1, 2, 3, 4}.
Bytes be32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes x25519(const Bytes& private_key, const Bytes& public_key) {
  Bytes out(crypto_scalarmult_BYTES);
  // The sizes are checked first, so libsodium never reads past a short vector; callers get either
  // 32 bytes or an exception.
  if (private_key.size() != 32 || public_key.size() != 32 ||
      crypto_scalarmult(out.data(), private_key.data(), public_key.data()) != 0) {
    throw std::invalid_argument("x25519 refused its input");
  }
  return out;
}

Bytes x25519_base(const Bytes& private_key) {
  Bytes out(crypto_scalarmult_BYTES);
  crypto_scalarmult_base(out.data(), private_key.data());
  return out;
}

namespace {
// Returns libsodium's 64-byte secret key and writes the 32-byte public key through the reference;
// both are derived from seed.
Bytes ed25519_secret(const Bytes& seed, Bytes& public_key) {
  Bytes secret(crypto_sign_SECRETKEYBYTES);
  public_key.resize(crypto_sign_PUBLICKEYBYTES);
  crypto_sign_seed_keypair(public_key.data(), secret.data(), seed.data());
  return secret;
}
}  // namespace

Bytes ed25519_public(const Bytes& seed) {
  Bytes public_key;
  ed25519_secret(seed, public_key);
  return public_key;
}

// The key pair is rebuilt from the seed on every call, so only seeds need to be kept.
Bytes ed25519_sign(const Bytes& seed, const Bytes& message) {
  Bytes public_key;
  const Bytes secret = ed25519_secret(seed, public_key);
  Bytes signature(crypto_sign_BYTES);
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret.data());
  return signature;
}

bool ed25519_verify(const Bytes& public_key, const Bytes& message, const Bytes& signature) {
  // Wrong sizes give false before libsodium runs, so a malformed vector never throws here.
  return signature.size() == crypto_sign_BYTES && public_key.size() == crypto_sign_PUBLICKEYBYTES &&
         crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     public_key.data()) == 0;
}

Bytes sha256(const Bytes& data) {
  Bytes out(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(out.data(), data.data(), data.size());
  return out;
}

Bytes hmac_sha256(const Bytes& key, const Bytes& data) {
  Bytes out(crypto_auth_hmacsha256_BYTES);
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, data.data(), data.size());
  crypto_auth_hmacsha256_final(&state, out.data());
  return out;
}

Bytes hkdf_sha256(const Bytes& ikm, const Bytes& salt, std::string_view info, std::size_t length) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr),
                                                        EVP_KDF_free);
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()),
                                                                EVP_KDF_CTX_free);
  std::string digest = "SHA256";
  Bytes info_bytes = utf8(info);
  // OSSL_PARAM octet strings take non-const pointers, so the inputs are copied into locals that
  // outlive the derive call.
  Bytes ikm_copy = ikm;
  Bytes salt_copy = salt;
  // Size 0 makes OpenSSL measure the NUL-terminated digest name; no mode is set, so HKDF does
  // extract and then expand.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest.data(), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm_copy.data(), ikm_copy.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt_copy.data(), salt_copy.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info_bytes.data(), info_bytes.size()),
      OSSL_PARAM_construct_end()};
  Bytes out(length);
  // HKDF fails here and throws for any length beyond 8160 bytes (255 SHA-256 blocks).
  if (!ctx || EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    throw std::runtime_error("HKDF failed");
  }
  return out;
}

Bytes pbkdf2_sha256(std::string_view password, const Bytes& salt, int iterations,
                    std::size_t length) {
  Bytes out(length);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(length), out.data()) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return out;
}

Bytes chacha20poly1305_encrypt(const Bytes& key, const Bytes& nonce, const Bytes& plaintext,
                               const Bytes* associated_data) {
  // The ciphertext is followed by a 16-byte tag, so 5 plaintext bytes give 21.
  Bytes out(plaintext.size() + crypto_aead_chacha20poly1305_ietf_ABYTES);
  unsigned long long length = 0;
  // A null associated_data authenticates no additional data.
  crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &length, plaintext.data(), plaintext.size(),
                                            associated_data ? associated_data->data() : nullptr,
                                            associated_data ? associated_data->size() : 0, nullptr,
                                            nonce.data(), key.data());
  out.resize(length);
  return out;
}

std::string big_endian_decimal(const Bytes& bytes) {
  // The bytes are read as an unsigned big-endian integer: {0x01, 0x00} becomes 256 and prints as
  // "256".
  std::unique_ptr<BIGNUM, decltype(&BN_free)> number(
      BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), BN_free);
  std::unique_ptr<char, void (*)(char*)> text(BN_bn2dec(number.get()),
                                              [](char* p) { OPENSSL_free(p); });
  return text.get();
}

}  // namespace tavu::kat
