// What a browser's passkey answer carries, through the service's WebAuthn parsers:
// authenticator data (with its COSE key), both ceremonies' checks of clientDataJSON and the
// CBOR attestation object, and the base64url its fields travel in. Every refusal must be a 400
// "webauthn_..." answer, and whatever is accepted must hold what the checks promise.
#include <cstdint>
#include <string>

#include "fuzz_inputs.h"
#include "util/encoding.h"
#include "webauthn/authenticator_data.h"
#include "webauthn/ceremony.h"
#include "webauthn/es256.h"

namespace {

using namespace tavu::service;
using namespace tavu::service::webauthn;
using fuzz::require;
using Span = std::span<const std::uint8_t>;

const Expectation& expected() {
  static const Expectation expectation{
      std::string(fuzz::kChallenge), std::string(fuzz::kRpId), {std::string(fuzz::kOrigin)}};
  return expectation;
}

void check_refusal(const Failure& failure) {
  require(failure.status == 400);
  require(failure.code.starts_with("webauthn_"));
  require(!failure.message.empty());
}

void check_credential(const AttestedCredential& credential) {
  require(!credential.id.empty() && credential.id.size() <= 1023);
  require(credential.public_key.size() == 65 && credential.public_key[0] == 0x04);
  require(es256_valid_key(credential.public_key));
}

void authenticator_data(Span data) {
  const auto parsed = parse_authenticator_data(data);
  if (!parsed) return check_refusal(parsed.failure());
  require(parsed->credential.has_value() == ((parsed->flags & AuthenticatorData::kAttested) != 0));
  if (parsed->credential) check_credential(*parsed->credential);
}

void registration(fuzz::Sections in) {
  const auto client_data = in.next();
  const auto result = verify_registration(expected(), client_data, in.rest());
  if (!result) return check_refusal(result.failure());
  check_credential(result->credential);
}

void assertion(fuzz::Sections in) {
  const auto key = in.next();
  const auto counter = in.next();
  std::uint32_t stored = 0;
  for (const auto byte : counter.first(std::min<std::size_t>(counter.size(), 4))) {
    stored = (stored << 8) | byte;
  }
  const auto client_data = in.next();
  const auto data = in.next();
  const auto result = verify_assertion(expected(), key, stored, client_data, data, in.rest());
  if (!result) return check_refusal(result.failure());
  const auto parsed = parse_authenticator_data(data);
  require(parsed.ok() && parsed->sign_count == *result);
  require(*result > stored || (*result == 0 && stored == 0));
}

void base64url(Span data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  // Only the canonical text of some bytes decodes, so one credential id has one spelling.
  if (const auto decoded = base64url_decode(text)) require(base64url_encode(*decoded) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Span rest(data + 1, size - 1);
  switch (static_cast<fuzz::WebAuthnMode>(data[0] % fuzz::kWebAuthnModes)) {
    case fuzz::WebAuthnMode::kAuthenticatorData:
      authenticator_data(rest);
      break;
    case fuzz::WebAuthnMode::kRegistration:
      registration(fuzz::Sections(rest));
      break;
    case fuzz::WebAuthnMode::kAssertion:
      assertion(fuzz::Sections(rest));
      break;
    case fuzz::WebAuthnMode::kBase64url:
      base64url(rest);
      break;
  }
  return 0;
}
