/*
 * Verifies the two WebAuthn ceremonies against what the service expected. Both first check
 * clientDataJSON: type, challenge, origin and no cross-origin use. Both then parse the
 * authenticator data and check the RP ID hash and the user-present and user-verified flags.
 * Registration reaches that data through an attestation object of format "none" and returns the
 * new credential with its counter. An assertion also checks the ES256 signature over the data and
 * that the counter grew. The first step that fails decides the 400 code returned.
 */
#include "webauthn/ceremony.h"

#include <nlohmann/json.hpp>

#include "webauthn/cbor_item.h"
#include "webauthn/checks.h"
#include "webauthn/es256.h"

namespace tavu::service::webauthn {
namespace {

// The size is checked before any CBOR decoding, so decode_cbor never sees more than 4096 bytes.
constexpr std::size_t kMaxAttestationObject = 4096;

Status check_client_data(const Expectation& expected, std::span<const std::uint8_t> json,
                         const char* type) {
  // With exceptions off, bad JSON gives a discarded value. That value is not an object, so it is
  // refused on the next line.
  const auto data = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (!data.is_object()) return malformed("clientDataJSON is not a JSON object");
  // A missing field, or one that is not a string, reads as an empty string instead of failing
  // here.
  const auto text = [&data](const char* name) {
    const auto found = data.find(name);
    return found != data.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  if (text("type") != type)
    return refused("type", std::string("The response is not a ") + type + ".");
  if (text("challenge") != expected.challenge) {
    return refused("challenge", "The passkey answered another challenge.");
  }
  if (!expected.origins.contains(text("origin"))) {
    return refused("origin", "The passkey was used from an origin this service does not serve.");
  }
  // Only a value equal to true refuses; an absent field or false passes.
  if (const auto cross = data.find("crossOrigin"); cross != data.end() && *cross == true) {
    return refused("origin", "The passkey was used from inside another site.");
  }
  return Done{};
}

// The relying party and the user's presence and verification, shared by both ceremonies.
Status check_authenticator(const Expectation& expected, const AuthenticatorData& data) {
  // The authenticator reports SHA-256 of the RP ID, so the expected RP ID is hashed the same way
  // and the two hashes are compared.
  if (data.rp_id_hash != sha256(as_bytes(expected.rp_id))) {
    return refused("rp_id", "The passkey belongs to another site.");
  }
  // Both bits must be set. Flags 0x01 (present but not verified) give 0x01 & 0x05 = 0x01, not
  // 0x05, and are refused.
  constexpr auto kNeeded = AuthenticatorData::kUserPresent | AuthenticatorData::kUserVerified;
  if ((data.flags & kNeeded) != kNeeded) {
    return refused("user_verification", "The passkey did not verify the user.");
  }
  return Done{};
}

Result<Bytes> none_attestation(std::span<const std::uint8_t> attestation_object) {
  if (attestation_object.size() > kMaxAttestationObject) {
    return malformed("the attestation object is too large");
  }
  auto decoded = decode_cbor(attestation_object);
  // The whole input must be this one map; a used count below the size means bytes after it.
  if (!decoded || decoded->used != attestation_object.size() ||
      !cbor_isa_map(decoded->item.get())) {
    return malformed("the attestation object is not a CBOR map");
  }
  const auto* object = decoded->item.get();
  const auto* statement = map_value(object, "attStmt");
  // Attestation "none" carries an empty statement map, so any other format, or a statement with
  // entries, is refused.
  if (text_of(map_value(object, "fmt")) != "none" || statement == nullptr ||
      !cbor_isa_map(statement) || cbor_map_size(statement) != 0) {
    return refused("attestation", "Only attestation \"none\" is accepted.");
  }
  const auto data = bytes_of(map_value(object, "authData"));
  if (!data) return malformed("the attestation object has no authenticator data");
  // The bytes are copied out because the span points into the CBOR item that `decoded` releases on
  // return.
  return Bytes(data->begin(), data->end());
}

}  // namespace

Result<NewCredential> verify_registration(const Expectation& expected,
                                          std::span<const std::uint8_t> client_data_json,
                                          std::span<const std::uint8_t> attestation_object) {
  if (auto client = check_client_data(expected, client_data_json, "webauthn.create"); !client) {
    return client.failure();
  }
  auto raw = none_attestation(attestation_object);
  if (!raw) return raw.failure();
  auto data = parse_authenticator_data(*raw);
  if (!data) return data.failure();
  if (auto checked = check_authenticator(expected, *data); !checked) return checked.failure();
  // A registration must set the attested-credential flag; without it, parse_authenticator_data
  // leaves the credential empty.
  if (!data->credential) return malformed("the registration carries no credential");
  return NewCredential{std::move(*data->credential), data->sign_count};
}

Result<std::uint32_t> verify_assertion(const Expectation& expected,
                                       std::span<const std::uint8_t> public_key,
                                       std::uint32_t stored_count,
                                       std::span<const std::uint8_t> client_data_json,
                                       std::span<const std::uint8_t> authenticator_data,
                                       std::span<const std::uint8_t> signature) {
  if (auto client = check_client_data(expected, client_data_json, "webauthn.get"); !client) {
    return client.failure();
  }
  auto data = parse_authenticator_data(authenticator_data);
  if (!data) return data.failure();
  if (auto checked = check_authenticator(expected, *data); !checked) return checked.failure();
  // Signed: authenticatorData || SHA-256(clientDataJSON).
  Bytes message(authenticator_data.begin(), authenticator_data.end());
  // Only the hash of clientDataJSON is appended, not the JSON itself, after the exact bytes of
  // authenticator data received.
  const auto client_hash = sha256(client_data_json);
  message.insert(message.end(), client_hash.begin(), client_hash.end());
  // es256_verify loads the stored point again and expects a DER signature; a bad key and a wrong
  // signature give the same refusal.
  if (!es256_verify(public_key, message, signature)) {
    return refused("signature", "The passkey signature does not verify.");
  }
  // A counter that does not grow means a cloned authenticator; zero on both sides means the
  // authenticator keeps none.
  if ((data->sign_count != 0 || stored_count != 0) && data->sign_count <= stored_count) {
    // With stored 5, a new 5 or 3 is refused and a new 0 is refused too, since one side is
    // non-zero. With stored 0, a new 0 or 1 passes.
    return refused("counter", "The passkey's signature counter did not increase.");
  }
  // The caller stores this value, so an authenticator without a counter keeps 0 on every use.
  return data->sign_count;
}

}  // namespace tavu::service::webauthn
