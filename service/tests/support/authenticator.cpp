/*
 * Builds what a WebAuthn authenticator returns, with libcbor for CBOR and OpenSSL for the key.
 * Each object makes one P-256 key and a random 16-byte credential id. attestation_object wraps
 * authenticator data, the credential id and the COSE public key in a CBOR map. assertion_data
 * gives only the fixed 37-byte part, and sign signs that data followed by the hash of the client
 * data.
 */
#include "support/authenticator.h"

#include <cbor.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "util/sha256.h"

namespace tavu::service::testing {
namespace {

// Deleter that drops one libcbor reference, so each Item owns one.
struct CborRelease {
  void operator()(cbor_item_t* item) const { cbor_decref(&item); }
};
using Item = std::unique_ptr<cbor_item_t, CborRelease>;

// cbor_move hands the fresh references of key and value to the map, so they are freed with it.
void put(cbor_item_t* map, cbor_item_t* key, cbor_item_t* value) {
  if (!cbor_map_add(map, cbor_pair{cbor_move(key), cbor_move(value)})) {
    throw std::runtime_error("cbor_map_add failed");
  }
}

// CBOR stores a negative n as -1 - n: -7 becomes negint 6, and -1 becomes 0.
cbor_item_t* integer(std::int64_t value) {
  return value < 0 ? cbor_build_negint64(static_cast<std::uint64_t>(-1 - value))
                   : cbor_build_uint64(static_cast<std::uint64_t>(value));
}

cbor_item_t* bytes(const Bytes& value) { return cbor_build_bytestring(value.data(), value.size()); }

// The returned size counts the bytes written, which can be fewer than capacity; the buffer is
// copied out and freed.
Bytes serialize(const cbor_item_t* item) {
  unsigned char* buffer = nullptr;
  std::size_t capacity = 0;
  const auto size = cbor_serialize_alloc(item, &buffer, &capacity);
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

// Big-endian: 1 gives 00 00 00 01.
void append_u32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// 32 bytes of SHA-256 over the rp id, one flags byte, then the 4-byte counter: 37 bytes in all.
Bytes fixed_part(const std::string& rp_id, std::uint8_t flags, std::uint32_t count) {
  const auto hash = sha256(as_bytes(rp_id));
  Bytes out(hash.begin(), hash.end());
  out.push_back(flags);
  append_u32(out, count);
  return out;
}

}  // namespace

struct Authenticator::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

Authenticator::Authenticator() : key_(std::make_unique<Key>()), credential_id_(random_bytes(16)) {
  key_->pkey = EVP_EC_gen("P-256");
  if (key_->pkey == nullptr) throw std::runtime_error("EVP_EC_gen failed");
}

Authenticator::~Authenticator() = default;

std::string Authenticator::client_data(const std::string& type, const std::string& challenge,
                                       const std::string& origin) {
  return nlohmann::json{
      {"type", type}, {"challenge", challenge}, {"origin", origin}, {"crossOrigin", false}}
      .dump();
}

Bytes Authenticator::cose_key(std::int64_t alg) const {
  // The public key is read as an uncompressed 65-byte point: a prefix byte, then x and y of 32
  // bytes each, split below into COSE keys -2 and -3. Keys 1, 3 and -1 hold key type 2 (EC2), the
  // algorithm, and curve 1 (P-256).
  Bytes point(65);
  std::size_t size = 0;
  if (EVP_PKEY_get_octet_string_param(key_->pkey, OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                      point.size(), &size) != 1 ||
      size != 65) {
    throw std::runtime_error("cannot read the public point");
  }
  Item map(cbor_new_definite_map(5));
  put(map.get(), integer(1), integer(2));
  put(map.get(), integer(3), integer(alg));
  put(map.get(), integer(-1), integer(1));
  put(map.get(), integer(-2), bytes(Bytes(point.begin() + 1, point.begin() + 33)));
  put(map.get(), integer(-3), bytes(Bytes(point.begin() + 33, point.end())));
  return serialize(map.get());
}

Bytes Authenticator::assertion_data(const Options& options, std::uint32_t count) const {
  return fixed_part(options.rp_id, options.flags, count);
}

Bytes Authenticator::attestation_object(const Options& options, std::uint32_t count) const {
  // 0x40 marks attested credential data as present: the default 0x05 becomes 0x45.
  auto data = fixed_part(options.rp_id, options.flags | 0x40, count);
  data.insert(data.end(), 16, 0);  // AAGUID
  // Two-byte big-endian length of the credential id: 16 gives 00 10.
  data.push_back(static_cast<std::uint8_t>(credential_id_.size() >> 8));
  data.push_back(static_cast<std::uint8_t>(credential_id_.size()));
  data.insert(data.end(), credential_id_.begin(), credential_id_.end());
  const auto key = cose_key(options.alg);
  data.insert(data.end(), key.begin(), key.end());

  Item object(cbor_new_definite_map(3));
  put(object.get(), cbor_build_string("fmt"), cbor_build_string(options.fmt.c_str()));
  Item statement(cbor_new_definite_map(1));
  if (!options.empty_statement) {
    put(statement.get(), cbor_build_string("alg"), integer(-7));
  }
  // put moves one reference into the map while statement keeps its own, so the extra reference
  // keeps the map's copy alive after statement is released.
  put(object.get(), cbor_build_string("attStmt"), cbor_incref(statement.get()));
  put(object.get(), cbor_build_string("authData"), bytes(data));
  return serialize(object.get());
}

Bytes Authenticator::sign(const Bytes& authenticator_data, const std::string& client_data) const {
  Bytes message = authenticator_data;
  const auto hash = sha256(as_bytes(client_data));
  message.insert(message.end(), hash.begin(), hash.end());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  std::size_t size = 0;
  // The first EVP_DigestSign, with no buffer, reports the largest signature size. The second
  // writes the signature, and the DER length can be shorter, hence the resize.
  if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_->pkey) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &size, message.data(), message.size()) != 1) {
    throw std::runtime_error("EVP_DigestSign failed");
  }
  Bytes signature(size);
  if (EVP_DigestSign(context.get(), signature.data(), &size, message.data(), message.size()) != 1) {
    throw std::runtime_error("EVP_DigestSign failed");
  }
  signature.resize(size);
  return signature;
}

}  // namespace tavu::service::testing
