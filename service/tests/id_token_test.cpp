/*
 * These tests check how Firebase ID tokens are verified and how phone sign-in options are parsed.
 * Each token is signed with a fresh RSA key and checked at the fixed time kNow, so expiry and
 * issue-time cases are exact. The fixture's verifier trusts only that key, under the id "k1", for
 * the project kProject. code_of turns each answer into either "ok:" plus the phone number or the
 * failure code, so one table of cases can check outcomes. The last tests cover the local token
 * issuer, parsing the public key file, and the command-line options.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/options.h"
#include "firebase/id_token_verifier.h"
#include "stand_ins/id_token_issuer.h"

namespace tavu::service {
namespace {

using nlohmann::json;

// A fixed clock, so every iat and exp below is an exact offset from the moment of verification.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr const char* kProject = "tavu-test";

json good_claims() {
  return {{"iss", firebase_issuer(kProject)},
          {"aud", kProject},
          {"sub", "uid-1"},
          {"iat", kNow - 10},
          {"exp", kNow + 3600},
          {"phone_number", "+905551234567"}};
}

// Builds a JWT segment as base64url of the compact JSON dump, the same encoding the verifier
// decodes.
std::string part(const json& value) { return base64url_encode(as_bytes(value.dump())); }

class IdTokenTest : public ::testing::Test {
 protected:
  IdTokenTest() : key(new_rsa_key()), verifier(FirebaseTrust{kProject, {{"k1", key}}}) {}

  // Returns "ok:+phone" on success and the bare failure code otherwise, so both kinds of outcome
  // compare as strings.
  std::string code_of(const std::string& token) const {
    auto phone = verifier.verify(token, kNow);
    return phone ? "ok:" + *phone : phone.failure().code;
  }

  KeyHandle key;
  IdTokenVerifier verifier;
};

TEST_F(IdTokenTest, AcceptsOnlyAWellSignedCurrentTokenWithAPhone) {
  const auto other_key = new_rsa_key();
  // A null value removes the claim, so nullptr tests a missing claim and any other value replaces
  // it.
  const auto with = [](const char* name, json value) {
    auto claims = good_claims();
    if (value.is_null()) {
      claims.erase(name);
    } else {
      claims[name] = std::move(value);
    }
    return claims.dump();
  };
  const auto good = sign_jwt(key, "k1", good_claims().dump());
  // The two dots separate header, payload and signature; the signature after the second dot is
  // reused below.
  const auto first_dot = good.find('.');
  const auto second_dot = good.find('.', first_dot + 1);
  const auto signature = good.substr(second_dot + 1);
  // Keeps the real header and signature but swaps in a payload with another phone number, so only
  // the signature check can catch it.
  const auto tampered = good.substr(0, first_dot + 1) +
                        part(json::parse(with("phone_number", "+905559999999"))) + "." + signature;
  // An "alg none" token with an empty signature segment must still be refused.
  const auto unsigned_token =
      part({{"alg", "none"}, {"kid", "k1"}}) + "." + part(good_claims()) + ".";
  // Declares HS256 but carries the RSA signature, checking that the header cannot switch the
  // verifier to another algorithm.
  const auto hs256 =
      part({{"alg", "HS256"}, {"kid", "k1"}}) + "." + part(good_claims()) + "." + signature;

  struct Case {
    const char* name;
    std::string token;
    const char* outcome;
  };
  const std::vector<Case> cases = {
      {"good", good, "ok:+905551234567"},
      {"signed by another key", sign_jwt(other_key, "k1", good_claims().dump()),
       "invalid_id_token"},
      {"unknown key id", sign_jwt(key, "k2", good_claims().dump()), "invalid_id_token"},
      {"claims changed after signing", tampered, "invalid_id_token"},
      {"alg none", unsigned_token, "invalid_id_token"},
      {"alg HS256", hs256, "invalid_id_token"},
      {"two parts", good.substr(0, second_dot), "invalid_id_token"},
      {"not base64", "a.b.c!", "invalid_id_token"},
      {"expired", sign_jwt(key, "k1", with("exp", kNow)), "id_token_expired"},
      {"no expiry", sign_jwt(key, "k1", with("exp", nullptr)), "invalid_id_token"},
      {"issued in the future", sign_jwt(key, "k1", with("iat", kNow + 3600)), "invalid_id_token"},
      {"wrong audience", sign_jwt(key, "k1", with("aud", "other")), "id_token_wrong_project"},
      {"wrong issuer", sign_jwt(key, "k1", with("iss", "https://securetoken.google.com/other")),
       "id_token_wrong_project"},
      {"no subject", sign_jwt(key, "k1", with("sub", "")), "invalid_id_token"},
      {"missing phone", sign_jwt(key, "k1", with("phone_number", nullptr)), "id_token_no_phone"},
      {"phone not E.164", sign_jwt(key, "k1", with("phone_number", "05551234567")),
       "id_token_no_phone"},
  };
  for (const auto& c : cases) EXPECT_EQ(code_of(c.token), c.outcome) << c.name;
}

// The issuer's own trust accepts its tokens until one second before kLifetime and refuses them at
// exactly kLifetime.
TEST(IdTokenIssuer, IssuesTokensItsOwnTrustAcceptsForAnHour) {
  const IdTokenIssuer issuer("tavu-local");
  const IdTokenVerifier verifier(issuer.trust());
  const auto token = issuer.issue("+14155552671", kNow);
  EXPECT_EQ(*verifier.verify(token, kNow), "+14155552671");
  EXPECT_TRUE(verifier.verify(token, kNow + IdTokenIssuer::kLifetime - 1).ok());
  EXPECT_FALSE(verifier.verify(token, kNow + IdTokenIssuer::kLifetime).ok());
  // Another start makes another key: its tokens are not accepted.
  const IdTokenIssuer restarted("tavu-local");
  EXPECT_FALSE(verifier.verify(restarted.issue("+14155552671", kNow), kNow).ok());
}

// The key file is a JSON object that maps key ids to PEM public keys; an array, a non-string
// value, a cut-off PEM or non-JSON text each throw.
TEST(PublicKeys, RefuseKeyFilesThatDoNotHoldRsaKeys) {
  const auto pem = public_key_pem(new_rsa_key());
  EXPECT_EQ(parse_public_keys(json{{"a", pem}}.dump()).size(), 1u);
  for (const auto* text :
       {"[]", R"({"a": 1})", R"({"a": "-----BEGIN PUBLIC KEY-----\nAAAA"})", "not json"}) {
    EXPECT_THROW(parse_public_keys(text), std::runtime_error) << text;
  }
}

TEST(Options, PhoneSignInOptions) {
  const auto firebase =
      parse_options({"--phone-provider", "firebase", "--recaptcha-site-key", "site",
                     "--firebase-project", "p", "--firebase-keys", "/etc/keys.json"});
  ASSERT_TRUE(firebase.ok()) << firebase.failure().message;
  EXPECT_EQ(firebase->phone_provider, "firebase");
  EXPECT_EQ(firebase->recaptcha_site_key, "site");
  EXPECT_EQ(firebase->firebase_project, "p");
  EXPECT_EQ(firebase->firebase_keys, std::filesystem::path("/etc/keys.json"));
  // With no arguments the phone provider falls back to "sms".
  EXPECT_EQ(parse_options({})->phone_provider, "sms");

  // Refused: an unknown provider, firebase without its site key, project and keys, the keys flag
  // under the default provider, and a flag with no value.
  const std::vector<std::vector<std::string>> refused = {
      {"--phone-provider", "carrier-pigeon"},
      {"--phone-provider", "firebase"},
      {"--firebase-keys", "/etc/keys.json"},
      {"--recaptcha-site-key"},
  };
  for (const auto& arguments : refused) {
    EXPECT_FALSE(parse_options(arguments).ok()) << arguments.front();
  }
}

}  // namespace
}  // namespace tavu::service
