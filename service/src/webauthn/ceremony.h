#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "util/encoding.h"
#include "util/result.h"
#include "webauthn/authenticator_data.h"

namespace tavu::service::webauthn {

// What the service asked for and where it may be answered from.
struct Expectation {
  std::string challenge;  // base64url without padding, as clientDataJSON carries it
  std::string rp_id;
  std::set<std::string> origins;
};

struct NewCredential {
  AttestedCredential credential;
  std::uint32_t sign_count = 0;
};

// A "webauthn.create" response with attestation "none" and an ES256 key, user verified.
Result<NewCredential> verify_registration(const Expectation& expected,
                                          std::span<const std::uint8_t> client_data_json,
                                          std::span<const std::uint8_t> attestation_object);

// A "webauthn.get" response signed by `public_key`, user verified, with a counter above
// `stored_count` unless both stay zero. Returns the counter to store.
Result<std::uint32_t> verify_assertion(const Expectation& expected,
                                       std::span<const std::uint8_t> public_key,
                                       std::uint32_t stored_count,
                                       std::span<const std::uint8_t> client_data_json,
                                       std::span<const std::uint8_t> authenticator_data,
                                       std::span<const std::uint8_t> signature);

}  // namespace tavu::service::webauthn
