// Writes seeds the fuzz targets could not easily find alone: valid key bundles (their
// signatures) and WebAuthn answers to the WebAuthn target's challenge (a real P-256 key).
//   fuzz_seeds OUT_DIR   (seeds go to OUT_DIR/TARGET/NAME)
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_inputs.h"
#include "support/authenticator.h"
#include "support/bundle_maker.h"
#include "util/encoding.h"
#include "webauthn/authenticator_data.h"
#include "webauthn/cbor_item.h"

namespace {

using namespace tavu::service;
using testing::Authenticator;
using testing::BundleMaker;

// Creates OUT_DIR/target as needed and writes the seed in binary mode, replacing any file of the
// same name.
void write(const std::filesystem::path& out, const std::string& target, const std::string& name,
           const std::string& bytes) {
  std::filesystem::create_directories(out / target);
  std::ofstream(out / target / name, std::ios::binary) << bytes;
}

// The single leading byte that the WebAuthn target reads as its mode.
std::string with_mode(fuzz::WebAuthnMode mode) { return std::string(1, static_cast<char>(mode)); }

// Decodes the CBOR attestation object and returns its "authData" bytes. Any failure aborts the run
// through require.
Bytes auth_data_of(const Bytes& attestation_object) {
  const auto decoded = webauthn::decode_cbor(attestation_object);
  fuzz::require(decoded.has_value());
  const auto data = webauthn::bytes_of(webauthn::map_value(decoded->item.get(), "authData"));
  fuzz::require(data.has_value());
  return Bytes(data->begin(), data->end());
}

// Writes two bundle_fuzzer seeds, with and without pq_prekey, and a router_fuzzer request. The
// request uses "$TOKEN", which the router target fills in with a signed-in user's token.
void bundle_seeds(const std::filesystem::path& out) {
  const BundleMaker maker;
  write(out, "bundle_fuzzer", "full", maker.bundle(100, 3).dump());
  auto without_pq = maker.bundle(7, 1);
  without_pq.erase("pq_prekey");
  write(out, "bundle_fuzzer", "without-pq", without_pq.dump());
  write(out, "router_fuzzer", "put-keys",
        "PUT /v1/keys\nauthorization: Bearer $TOKEN\n\n" + maker.bundle(1, 2).dump());
}

void webauthn_seeds(const std::filesystem::path& out) {
  const Authenticator authenticator;
  // Seeds only help if they answer what the target expects, so the RP id, challenge and origin all
  // come from the shared constants.
  const Authenticator::Options options{.rp_id = std::string(fuzz::kRpId)};
  const auto attestation = authenticator.attestation_object(options, 0);
  const auto attested = auth_data_of(attestation);
  const auto created = Authenticator::client_data("webauthn.create", std::string(fuzz::kChallenge),
                                                  std::string(fuzz::kOrigin));
  const auto got = Authenticator::client_data("webauthn.get", std::string(fuzz::kChallenge),
                                              std::string(fuzz::kOrigin));
  const auto assertion = authenticator.assertion_data(options, 5);
  // The credential's public key is read back from the attested data and reused as the first field
  // of the assertion seed.
  const auto key = webauthn::parse_authenticator_data(attested);
  fuzz::require(key.ok() && key->credential.has_value());

  write(out, "webauthn_fuzzer", "attested-data",
        with_mode(fuzz::WebAuthnMode::kAuthenticatorData) +
            std::string(attested.begin(), attested.end()));
  // Registration layout: mode byte, length-prefixed clientDataJSON, then the attestation object as
  // the unprefixed rest.
  std::string registration = with_mode(fuzz::WebAuthnMode::kRegistration);
  fuzz::append_section(registration, as_bytes(created));
  registration.append(attestation.begin(), attestation.end());
  write(out, "webauthn_fuzzer", "registration", registration);

  // Assertion layout, in the order the enum gives: public key, a 4-byte stored counter,
  // clientDataJSON and authenticator data, each length-prefixed. The signature follows as the
  // rest.
  std::string signed_in = with_mode(fuzz::WebAuthnMode::kAssertion);
  fuzz::append_section(signed_in, key->credential->public_key);
  fuzz::append_section(signed_in, Bytes{0, 0, 0, 1});
  fuzz::append_section(signed_in, as_bytes(got));
  fuzz::append_section(signed_in, assertion);
  // Signs the authenticator data together with the "webauthn.get" client data, so the seed carries
  // a valid signature.
  const auto signature = authenticator.sign(assertion, got);
  signed_in.append(signature.begin(), signature.end());
  write(out, "webauthn_fuzzer", "assertion", signed_in);

  write(
      out, "webauthn_fuzzer", "credential-id",
      with_mode(fuzz::WebAuthnMode::kBase64url) + base64url_encode(authenticator.credential_id()));
}

}  // namespace

// Needs exactly one argument and a working libsodium. Otherwise it prints the usage line and exits
// with 2, even when the argument was right.
int main(int argc, char** argv) {
  if (argc != 2 || sodium_init() < 0) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  bundle_seeds(out);
  webauthn_seeds(out);
  return 0;
}
