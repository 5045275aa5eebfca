/*
 * Parses the binary authenticator data of a WebAuthn response. A fixed 37-byte head holds the RP
 * ID hash, the flags and a big-endian counter. By flag, an attested credential follows, whose COSE
 * key becomes an uncompressed P-256 point, and then an extensions map that is checked but not
 * kept. Each section is cut from the front of a shrinking span, so the flag checks run in byte
 * order, and any bytes left at the end refuse the whole input.
 */
#include "webauthn/authenticator_data.h"

#include <algorithm>

#include "webauthn/cbor_item.h"
#include "webauthn/checks.h"
#include "webauthn/es256.h"

namespace tavu::service::webauthn {
namespace {

// A 32-byte RP ID hash, one flags byte and a four-byte counter: 32 + 1 + 4 = 37.
constexpr std::size_t kFixedSize = 37;
constexpr std::size_t kAaguidSize = 16;
// The two-byte length field could state up to 65535, so longer ids are refused here.
constexpr std::size_t kMaxCredentialId = 1023;

// COSE_Key labels and the only values accepted: EC2 key, ES256, curve P-256.
constexpr std::int64_t kKty = 1, kAlg = 3, kCrv = -1, kX = -2, kY = -3;
// Labels are looked up with integer keys, so negative labels such as -2 for x go through
// integer_of's decoding of negative integers.
constexpr std::int64_t kEc2 = 2, kEs256 = -7, kP256 = 1;
constexpr std::size_t kCoordinateSize = 32;

// The algorithm is checked before key type and curve, so a non-ES256 key gets the algorithm
// message. A missing label gives nothing from integer_of, which never equals the wanted value.
Result<Bytes> es256_point(const cbor_item_t* key) {
  if (key == nullptr || !cbor_isa_map(key)) return malformed("the credential key is not a map");
  if (integer_of(map_value(key, kAlg)) != kEs256) {
    return refused("algorithm", "Only ES256 passkeys (algorithm -7) are accepted.");
  }
  if (integer_of(map_value(key, kKty)) != kEc2 || integer_of(map_value(key, kCrv)) != kP256) {
    return refused("algorithm", "Only P-256 passkey keys are accepted.");
  }
  const auto x = bytes_of(map_value(key, kX));
  const auto y = bytes_of(map_value(key, kY));
  if (!x || !y || x->size() != kCoordinateSize || y->size() != kCoordinateSize) {
    return malformed("the credential key's coordinates");
  }
  // The 0x04 prefix marks an uncompressed point: 1 + 32 + 32 = 65 bytes, the form es256_valid_key
  // expects.
  Bytes point{0x04};
  point.insert(point.end(), x->begin(), x->end());
  point.insert(point.end(), y->begin(), y->end());
  if (!es256_valid_key(point)) return malformed("the credential key is not on the curve");
  return point;
}

}  // namespace

Result<AuthenticatorData> parse_authenticator_data(std::span<const std::uint8_t> data) {
  if (data.size() < kFixedSize) return malformed("authenticator data is too short");
  AuthenticatorData parsed;
  std::copy_n(data.begin(), parsed.rp_id_hash.size(), parsed.rp_id_hash.begin());
  // Bytes 0 to 31 are the RP ID hash, byte 32 the flags, and bytes 33 to 36 the counter, most
  // significant first.
  parsed.flags = data[32];
  parsed.sign_count = (std::uint32_t{data[33]} << 24) | (std::uint32_t{data[34]} << 16) |
                      (std::uint32_t{data[35]} << 8) | std::uint32_t{data[36]};
  auto rest = data.subspan(kFixedSize);

  if (parsed.flags & AuthenticatorData::kAttested) {
    if (rest.size() < kAaguidSize + 2) return malformed("attested credential data is too short");
    // The id length is big-endian in the two bytes after the AAGUID; bytes 0x00 0x40 give 64.
    const std::size_t id_size = (std::size_t{rest[kAaguidSize]} << 8) | rest[kAaguidSize + 1];
    rest = rest.subspan(kAaguidSize + 2);
    if (id_size == 0 || id_size > kMaxCredentialId || rest.size() < id_size) {
      return malformed("the credential id");
    }
    AttestedCredential credential{Bytes(rest.begin(), rest.begin() + id_size), {}};
    rest = rest.subspan(id_size);
    // decode_cbor reports how many bytes the key used, which lets the cut at the end of this block
    // find what follows it.
    auto key = decode_cbor(rest);
    if (!key) return malformed("the credential key is not CBOR");
    auto point = es256_point(key->item.get());
    if (!point) return point.failure();
    credential.public_key = std::move(*point);
    parsed.credential = std::move(credential);
    rest = rest.subspan(key->used);
  }
  // The extensions are only checked to be one definite CBOR map so their length is known; their
  // content is discarded.
  if (parsed.flags & AuthenticatorData::kExtensions) {
    auto extensions = decode_cbor(rest);
    if (!extensions || !cbor_isa_map(extensions->item.get())) {
      return malformed("the extensions are not a CBOR map");
    }
    rest = rest.subspan(extensions->used);
  }
  // Without this check, extra bytes after the last section would pass unnoticed.
  if (!rest.empty()) return malformed("authenticator data has trailing bytes");
  return parsed;
}

}  // namespace tavu::service::webauthn
