/*
 * Drives the WebAuthn verifier with responses built by the test Authenticator. A Tampering names
 * the one part of a response to change; register_with and sign_in turn it into client data JSON
 * and authenticator data, and verify_registration or verify_assertion judges them against
 * kExpected. Each refusal is checked by its failure code. The assertion fixture first registers
 * the same authenticator, so its tests verify against the key that registration returned.
 * Malformed and randomly corrupted attestation objects must be refused with a "webauthn_" code
 * rather than crash.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "support/authenticator.h"
#include "webauthn/authenticator_data.h"
#include "webauthn/ceremony.h"

namespace tavu::service::webauthn {
namespace {

using testing::Authenticator;

constexpr const char* kChallenge = "q1w2e3r4t5y6u7i8o9p0";
constexpr const char* kOrigin = "http://localhost:8787";

// The RP id is "localhost" and two origins are allowed. Origins are compared as whole strings, so
// a different port or extra text after the host is refused.
const Expectation kExpected{kChallenge, "localhost", {kOrigin, "https://tavu.example"}};

// Everything a response is made of, each part open to tampering.
struct Tampering {
  // Left empty, each helper puts in its ceremony's own type: "webauthn.create" for registration,
  // "webauthn.get" for sign-in.
  std::string type;
  std::string challenge = kChallenge;
  std::string origin = kOrigin;
  Authenticator::Options options;
};

std::string code_of(const Failure& failure) { return failure.code; }

class RegistrationTest : public ::testing::Test {
 protected:
  Result<NewCredential> register_with(const Tampering& t) {
    const auto client = Authenticator::client_data(t.type.empty() ? "webauthn.create" : t.type,
                                                   t.challenge, t.origin);
    return verify_registration(kExpected, as_bytes(client),
                               authenticator.attestation_object(t.options, 0));
  }
  Authenticator authenticator;
};

TEST_F(RegistrationTest, AcceptsANoneAttestationWithAnEs256Key) {
  auto created = register_with({});
  ASSERT_TRUE(created.ok()) << created.failure().message;
  EXPECT_EQ(created->credential.id, authenticator.credential_id());
  // 65 bytes starting with 0x04 is the uncompressed form of a P-256 point: the prefix, then a
  // 32-byte X and a 32-byte Y.
  ASSERT_EQ(created->credential.public_key.size(), 65u);
  EXPECT_EQ(created->credential.public_key[0], 0x04);
  EXPECT_EQ(created->sign_count, 0u);
}

TEST_F(RegistrationTest, RefusesEachBrokenPart) {
  const auto with = [](auto change) {
    Tampering t;
    change(t);
    return t;
  };
  // In the WebAuthn flag byte, 0x01 is user presence and 0x04 is user verification; each alone is
  // refused, so both must be set. COSE algorithms -257 and -8 are refused, leaving ES256, and only
  // the "none" format with an empty statement is taken.
  const std::vector<std::pair<Tampering, const char*>> cases{
      {with([](Tampering& t) { t.challenge = "another-challenge"; }), "webauthn_challenge"},
      {with([](Tampering& t) { t.origin = "https://evil.example"; }), "webauthn_origin"},
      {with([](Tampering& t) { t.origin = "http://localhost:8788"; }), "webauthn_origin"},
      {with([](Tampering& t) { t.type = "webauthn.get"; }), "webauthn_type"},
      {with([](Tampering& t) { t.options.rp_id = "evil.example"; }), "webauthn_rp_id"},
      {with([](Tampering& t) { t.options.flags = 0x01; }), "webauthn_user_verification"},
      {with([](Tampering& t) { t.options.flags = 0x04; }), "webauthn_user_verification"},
      {with([](Tampering& t) { t.options.alg = -257; }), "webauthn_algorithm"},
      {with([](Tampering& t) { t.options.alg = -8; }), "webauthn_algorithm"},
      {with([](Tampering& t) { t.options.fmt = "packed"; }), "webauthn_attestation"},
      {with([](Tampering& t) { t.options.empty_statement = false; }), "webauthn_attestation"},
  };
  for (const auto& [tampering, code] : cases) {
    SCOPED_TRACE(code);
    auto created = register_with(tampering);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(code_of(created.failure()), code) << created.failure().message;
    EXPECT_EQ(created.failure().status, 400);
  }
}

class AssertionTest : public ::testing::Test {
 protected:
  // Registering once here gives every assertion test the credential's public key to verify
  // against.
  AssertionTest() {
    const auto client = Authenticator::client_data("webauthn.create", kChallenge, kOrigin);
    auto created =
        verify_registration(kExpected, as_bytes(client), authenticator.attestation_object({}, 0));
    EXPECT_TRUE(created.ok());
    public_key = created->credential.public_key;
  }

  // stored is the counter the server kept and count the one the authenticator reports; signer lets
  // a different key sign. On success the result is the counter to keep.
  Result<std::uint32_t> sign_in(const Tampering& t, std::uint32_t stored, std::uint32_t count,
                                const Authenticator* signer = nullptr) {
    const auto client =
        Authenticator::client_data(t.type.empty() ? "webauthn.get" : t.type, t.challenge, t.origin);
    const auto data = authenticator.assertion_data(t.options, count);
    const auto signature = (signer ? *signer : authenticator).sign(data, client);
    return verify_assertion(kExpected, public_key, stored, as_bytes(client), data, signature);
  }

  Authenticator authenticator;
  Bytes public_key;
};

TEST_F(AssertionTest, AcceptsAGrowingCounterOrOneThatStaysZero) {
  // These pairs and the refused ones fix one rule: the new counter must exceed the stored one,
  // except that 0 stays acceptable while both are 0.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> accepted{
      {0, 0}, {0, 1}, {4, 5}, {7, 1000}};
  for (const auto& [stored, count] : accepted) {
    SCOPED_TRACE(std::to_string(stored) + " -> " + std::to_string(count));
    auto result = sign_in({}, stored, count);
    ASSERT_TRUE(result.ok()) << result.failure().message;
    EXPECT_EQ(*result, count);
  }
}

TEST_F(AssertionTest, RefusesEachBrokenPart) {
  struct Case {
    const char* name;
    Tampering tampering;
    std::uint32_t stored = 0;
    std::uint32_t count = 0;
    const char* code;
  };
  Tampering wrong_challenge;
  wrong_challenge.challenge = "old-challenge";
  Tampering wrong_origin;
  wrong_origin.origin = "https://tavu.example.evil";
  Tampering wrong_type;
  wrong_type.type = "webauthn.create";
  Tampering wrong_rp;
  // This host is among the allowed origins but is not the expected RP id, so only the RP id hash
  // check can refuse it.
  wrong_rp.options.rp_id = "tavu.example";
  Tampering no_uv;
  no_uv.options.flags = 0x01;
  const std::vector<Case> cases{
      {"wrong challenge", wrong_challenge, 0, 0, "webauthn_challenge"},
      {"wrong origin", wrong_origin, 0, 0, "webauthn_origin"},
      {"wrong type", wrong_type, 0, 0, "webauthn_type"},
      {"wrong RP id hash", wrong_rp, 0, 0, "webauthn_rp_id"},
      {"user not verified", no_uv, 0, 0, "webauthn_user_verification"},
      {"counter repeated", {}, 5, 5, "webauthn_counter"},
      {"counter went back", {}, 9, 3, "webauthn_counter"},
      {"counter dropped to zero", {}, 3, 0, "webauthn_counter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = sign_in(c.tampering, c.stored, c.count);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(code_of(result.failure()), c.code) << result.failure().message;
  }
}

TEST_F(AssertionTest, RefusesSignaturesThatDoNotCoverWhatWasSent) {
  Authenticator stranger;
  // A different authenticator's key signs, so the signature cannot verify against the registered
  // public key.
  auto foreign = sign_in({}, 0, 1, &stranger);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(code_of(foreign.failure()), "webauthn_signature");

  const auto client = Authenticator::client_data("webauthn.get", kChallenge, kOrigin);
  const auto data = authenticator.assertion_data({}, 2);
  const auto signature = authenticator.sign(data, client);
  // Authenticator data is a 32-byte RP id hash, one flag byte and a 4-byte big-endian counter, so
  // byte 36 is the counter's low byte; here the counter changes from 2 to 9.
  auto raised = data;
  raised[36] = 9;  // the counter, after signing
  auto other_client = client;
  // Inserting before the last character, the closing brace, keeps the JSON well formed while
  // changing the bytes the signature covered.
  other_client.insert(other_client.size() - 1, ",\"extra\":1");
  auto cut = signature;
  cut.pop_back();
  const std::vector<std::tuple<const char*, Bytes, std::string, Bytes>> cases{
      {"authenticator data changed", raised, client, signature},
      {"client data changed", data, other_client, signature},
      {"signature truncated", data, client, cut},
      {"signature empty", data, client, {}},
  };
  for (const auto& [name, data_sent, client_sent, signature_sent] : cases) {
    SCOPED_TRACE(name);
    auto result = verify_assertion(kExpected, public_key, 0, as_bytes(client_sent), data_sent,
                                   signature_sent);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(code_of(result.failure()), "webauthn_signature");
  }
}

// Whatever arrives, parsing answers with a result and never crashes or reads past the input.
TEST(WebAuthnMalformedInput, NeverCrashes) {
  Authenticator authenticator;
  const auto client = Authenticator::client_data("webauthn.create", kChallenge, kOrigin);
  const auto valid = authenticator.attestation_object({}, 0);
  const auto refused = [&](const Bytes& object) {
    auto result = verify_registration(kExpected, as_bytes(client), object);
    return !result.ok() && result.failure().code.starts_with("webauthn_");
  };
  // Every strict prefix of a valid object, down to the empty one, must be refused.
  for (std::size_t size = 0; size < valid.size(); ++size) {
    EXPECT_TRUE(refused(Bytes(valid.begin(), valid.begin() + size))) << "prefix " << size;
  }
  const std::vector<Bytes> odd{
      {0xff},
      {0xa0},                                                       // empty map
      {0xbf, 0x63, 'f', 'm', 't', 0x64, 'n', 'o', 'n', 'e', 0xff},  // indefinite map
      {0x5b, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},       // huge declared length
      {0xa1, 0x63, 'f', 'm', 't', 0x7f, 0x61, 'n', 0xff},           // indefinite text
      Bytes(4000, 0x81),                                            // deep nesting
      Bytes(5000, 0x00),                                            // too large
  };
  // Each entry is refused. 0x81 is a CBOR array of one element, so 4000 of them nest 4000 levels
  // deep.
  for (const auto& object : odd) EXPECT_TRUE(refused(object));

  // Random corruption of a valid object: a fixed seed keeps the run repeatable.
  std::mt19937 random(20261215);
  for (int round = 0; round < 3000; ++round) {
    auto object = valid;
    // Rounds cycle through one to four flips, and XOR with a value from 1 to 255 always changes
    // the chosen byte.
    for (int flips = 1 + round % 4; flips > 0; --flips) {
      object[random() % object.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
    }
    auto result = verify_registration(kExpected, as_bytes(client), object);
    // A corrupted object may still verify, so only failures are checked, and each must carry a
    // "webauthn_" code.
    if (!result.ok()) EXPECT_TRUE(result.failure().code.starts_with("webauthn_"));
  }
  // 37 bytes, that is 32 + 1 + 4, is the shortest authenticator data, so every shorter length must
  // fail.
  for (std::size_t size = 0; size < 37; ++size) {
    EXPECT_FALSE(parse_authenticator_data(Bytes(size, 0x45)).ok());
  }
}

TEST(WebAuthnAuthenticatorData, ReadsFlagsAndTheBigEndianCounter) {
  Authenticator authenticator;
  Authenticator::Options options;
  options.flags = 0x05;
  const auto data = authenticator.assertion_data(options, 0x01020304);
  auto parsed = parse_authenticator_data(data);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->sign_count, 0x01020304u);
  EXPECT_EQ(parsed->flags, 0x05);
  // Flags 0x05 lack the 0x40 attested-data bit, so no credential is read.
  EXPECT_FALSE(parsed->credential.has_value());
  auto longer = data;
  longer.push_back(0);
  // One byte more than the flags announce makes the data malformed.
  EXPECT_EQ(parse_authenticator_data(longer).failure().code, "webauthn_malformed");
}

}  // namespace
}  // namespace tavu::service::webauthn
