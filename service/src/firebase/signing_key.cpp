/*
 * Wraps OpenSSL for RS256: verifying, signing, generating 2048-bit RSA keys, writing PEM public
 * keys and reading key-id maps from JSON. Keys are shared handles freed with EVP_PKEY_free. BIOs
 * and digest contexts are unique_ptrs, freed on every return path. Bad input during verification
 * returns false; failures in signing, key generation, PEM writing and key loading throw.
 */
#include "firebase/signing_key.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace tavu::service {
namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// A null key gives an empty handle, which callers test with `!key`.
KeyHandle hold(EVP_PKEY* key) { return KeyHandle(key, EVP_PKEY_free); }

Bio memory_bio(std::string_view text) {
  // The BIO reads `text` in place without copying, so the text must outlive it; in read_public_pem
  // both end within the same call.
  return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
}

KeyHandle read_public_pem(std::string_view pem) {
  // A certificate is recognised by its PEM marker. X509_get_pubkey returns its own reference, so
  // the key stays valid after the certificate is freed.
  if (pem.find("BEGIN CERTIFICATE") != std::string_view::npos) {
    auto bio = memory_bio(pem);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    if (!certificate) return nullptr;
    return hold(X509_get_pubkey(certificate.get()));
  }
  auto bio = memory_bio(pem);
  return hold(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

DigestContext digest_context() { return DigestContext(EVP_MD_CTX_new(), EVP_MD_CTX_free); }

}  // namespace

bool rs256_verify(const KeyHandle& key, std::string_view signed_part, const Bytes& signature) {
  // Non-RSA keys are refused before any digest work.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return false;
  auto context = digest_context();
  if (!context ||
      EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    return false;
  }
  // EVP_DigestVerify gives 1 only for a good signature; 0 and negative error values both become
  // false.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(signed_part.data()),
                          signed_part.size()) == 1;
}

Bytes rs256_sign(const KeyHandle& private_key, std::string_view signed_part) {
  auto context = digest_context();
  std::size_t size = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(signed_part.data());
  // The first EVP_DigestSign call, with no buffer, asks only for the maximum signature size. The
  // second call writes the signature, and the resize then trims it to the real length.
  if (!context ||
      EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, private_key.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &size, data, signed_part.size()) != 1) {
    throw std::runtime_error("RS256 signing failed to start");
  }
  Bytes signature(size);
  if (EVP_DigestSign(context.get(), signature.data(), &size, data, signed_part.size()) != 1) {
    throw std::runtime_error("RS256 signing failed");
  }
  signature.resize(size);
  return signature;
}

KeyHandle new_rsa_key() {
  // EVP_RSA_gen makes a new 2048-bit RSA key pair.
  auto key = hold(EVP_RSA_gen(2048));
  if (!key) throw std::runtime_error("RSA key generation failed");
  return key;
}

std::string public_key_pem(const KeyHandle& key) {
  Bio bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) {
    throw std::runtime_error("writing a public key failed");
  }
  char* data = nullptr;
  // The data pointer points into the BIO's own buffer, so it is copied into the string before the
  // BIO is freed on return.
  const auto size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::map<std::string, KeyHandle> parse_public_keys(std::string_view json) {
  // Parsed with exceptions off. Invalid JSON or a non-object top level throws a plain
  // runtime_error instead.
  const auto document = nlohmann::json::parse(json, nullptr, false);
  if (!document.is_object()) throw std::runtime_error("the key file is not a JSON object");
  std::map<std::string, KeyHandle> keys;
  for (const auto& [id, pem] : document.items()) {
    if (!pem.is_string()) throw std::runtime_error("key " + id + " is not a PEM text");
    auto key = read_public_pem(pem.get<std::string>());
    // A single bad or non-RSA entry fails the whole file, not just that key.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
      throw std::runtime_error("key " + id + " is not an RSA public key or certificate");
    }
    keys.emplace(id, std::move(key));
  }
  return keys;
}

std::map<std::string, KeyHandle> load_public_keys(const std::filesystem::path& file) {
  // The whole file is read in binary mode into memory, then handed to parse_public_keys.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return parse_public_keys(text.str());
}

}  // namespace tavu::service
