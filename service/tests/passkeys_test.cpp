/*
 * Drives the passkey (WebAuthn) routes through AppClient's call helper, with a test Authenticator
 * producing the client data, attestations and signed assertions. The fixture signs up an owner
 * before each test. Its helpers run the two-step exchanges: a begin route hands out a challenge,
 * and a finish route takes the answer built from it. The tests cover the relying-party config,
 * registration and sign-in on a new device, the signature-counter check, single-use and expiring
 * challenges, refusals for unknown or mismatched keys, and deletion guarded by a step-up token.
 */
#include "passkeys/passkeys.h"

#include <gtest/gtest.h>

#include "support/app_client.h"
#include "support/authenticator.h"

namespace tavu::service {
namespace {

using testing::Authenticator;

// Every client data object carries this origin; the config test expects rp_id "localhost", the
// host part of it.
constexpr const char* kOrigin = "http://localhost:8787";

// The two overloads let request fields take either byte buffers or text, both encoded as
// base64url.
std::string b64url(const Bytes& bytes) { return base64url_encode(bytes); }
std::string b64url(const std::string& text) { return base64url_encode(as_bytes(text)); }

class PasskeyRoutesTest : public testing::AppClient {
 protected:
  // Runs before each test body, so every test starts with alice's session JSON in `owner` and no
  // passkey registered.
  PasskeyRoutesTest() : owner(sign_up("alice")) {}

  // Registers the authenticator's key on the owner's account through both routes.
  Response register_key(const Authenticator& key, const std::string& name = "Laptop") {
    // Begin and finish share one set of confirmed headers, because a registration challenge only
    // finishes for the account that began it (RegistrationRefusals shows Bob being refused).
    const auto headers = confirmed(owner);
    const auto begin = call("POST", "/v1/auth/passkey/register/begin", json::object(), headers);
    EXPECT_EQ(begin.status, 200) << begin.body;
    const auto challenge = body_of(begin);
    // "webauthn.create" marks a registration answer; login answers use "webauthn.get".
    const auto client =
        Authenticator::client_data("webauthn.create", challenge["challenge"], kOrigin);
    // Returns the raw Response so callers can assert 201 on the first registration and 409
    // passkey_exists on a repeat.
    return call("POST", "/v1/auth/passkey/register/finish",
                {{"challenge_id", challenge["challenge_id"]},
                 {"client_data_json", b64url(client)},
                 {"attestation_object", b64url(key.attestation_object({}, 0))},
                 {"name", name}},
                headers);
  }

  // Sends no auth headers: a login challenge is issued before any account is known.
  json login_begin() {
    const auto begin = call("POST", "/v1/auth/passkey/login/begin", json::object());
    EXPECT_EQ(begin.status, 200) << begin.body;
    return body_of(begin);
  }

  // Signs in with the key against a fresh challenge, or `challenge` when given.
  Response login(const Authenticator& key, std::uint32_t count, const std::string& user_handle,
                 json challenge = nullptr) {
    // A null default fetches a new challenge, while passing one in lets a test reuse it or let it
    // age.
    if (challenge.is_null()) challenge = login_begin();
    const auto client = Authenticator::client_data("webauthn.get", challenge["challenge"], kOrigin);
    // `count` is the signature counter in the assertion. The server refuses a value that is not
    // above the stored one: 1 is accepted, 1 again is refused, and 2 is then accepted.
    const auto data = key.assertion_data({}, count);
    // The device fields are required; a finish request without them gets 400 missing_field
    // (SignInRefusals).
    return call("POST", "/v1/auth/passkey/login/finish",
                {{"challenge_id", challenge["challenge_id"]},
                 {"id", b64url(key.credential_id())},
                 {"client_data_json", b64url(client)},
                 {"authenticator_data", b64url(data)},
                 {"signature", b64url(key.sign(data, client))},
                 {"user_handle", user_handle},
                 {"identity_pubkey", "ETPrzJNnmH4+qDckPzEIPYdhFnR/qg1J+dh7CPmr0XY="},
                 {"platform", "web"},
                 {"device_name", "Web Tavu"}});
  }

  // The account's WebAuthn user handle, as registration shows it.
  std::string handle_of(const json& session) {
    // The handle is read from register/begin's user.id. RegisterThenSignIn shows it differs from
    // the account id and stays the same across begin calls.
    const auto begin =
        call("POST", "/v1/auth/passkey/register/begin", json::object(), confirmed(session));
    return body_of(begin)["user"]["id"];
  }

  json owner;
  // Each default-constructed Authenticator has its own credential: the `stranger` and `unknown`
  // keys in the tests get 404.
  Authenticator key;
};

TEST_F(PasskeyRoutesTest, ConfigNamesTheRelyingParty) {
  const auto config = call("GET", "/v1/auth/passkey/config");
  ASSERT_EQ(config.status, 200);
  EXPECT_EQ(body_of(config), json({{"enabled", true}, {"rp_id", "localhost"}}));
}

// Before registration, exclude is empty. Afterwards it lists the new credential id, so a client
// can avoid registering the same key twice.
TEST_F(PasskeyRoutesTest, RegisterThenSignInAsTheOwnerOnANewDevice) {
  const auto begin =
      call("POST", "/v1/auth/passkey/register/begin", json::object(), confirmed(owner));
  ASSERT_EQ(begin.status, 200);
  const auto challenge = body_of(begin);
  EXPECT_EQ(challenge["rp"]["id"], "localhost");
  EXPECT_EQ(challenge["user"]["name"], "alice");
  // The WebAuthn user handle is not the account's user id.
  EXPECT_NE(challenge["user"]["id"], owner["user"]["id"]);
  EXPECT_EQ(challenge["exclude"], json::array());

  const auto registered = register_key(key);
  ASSERT_EQ(registered.status, 201) << registered.body;
  EXPECT_EQ(body_of(registered)["passkey"]["id"], b64url(key.credential_id()));

  const auto listed = body_of(call("GET", "/v1/auth/passkeys", nullptr, bearer(owner)));
  ASSERT_EQ(listed["passkeys"].size(), 1u);
  EXPECT_EQ(listed["passkeys"][0]["name"], "Laptop");
  EXPECT_TRUE(listed["passkeys"][0]["created_at"].is_string());

  const auto again =
      body_of(call("POST", "/v1/auth/passkey/register/begin", json::object(), confirmed(owner)));
  EXPECT_EQ(again["exclude"], json::array({b64url(key.credential_id())}));
  EXPECT_EQ(again["user"]["id"], challenge["user"]["id"]);

  // The session is for the owner's account but on a new device id.
  const auto signed_in = login(key, 1, challenge["user"]["id"]);
  ASSERT_EQ(signed_in.status, 200) << signed_in.body;
  const auto session = body_of(signed_in);
  EXPECT_EQ(session["user"]["id"], owner["user"]["id"]);
  EXPECT_NE(session["device"]["id"], owner["device"]["id"]);
  EXPECT_EQ(call("GET", "/v1/me", nullptr, bearer(session)).status, 200);

  // The stored counter moved to 1: the same value again is a clone's.
  const auto replayed = login(key, 1, challenge["user"]["id"]);
  EXPECT_EQ(replayed.status, 400);
  EXPECT_EQ(error_code(replayed), "webauthn_counter");
  // An empty user handle is still accepted; the account is found through the credential id alone.
  EXPECT_EQ(login(key, 2, "").status, 200);
}

// A login challenge works once, is dead once kChallengeLifetime has passed, and is also used up by
// a refused answer.
TEST_F(PasskeyRoutesTest, ChallengesAreSingleUseAndExpire) {
  ASSERT_EQ(register_key(key).status, 201);
  const auto challenge = login_begin();
  ASSERT_EQ(login(key, 1, "", challenge).status, 200);
  const auto reused = login(key, 2, "", challenge);
  EXPECT_EQ(error_code(reused), "webauthn_challenge");

  const auto late = login_begin();
  // Advancing by exactly the lifetime is enough to expire it.
  advance_clock(Passkeys::kChallengeLifetime);
  EXPECT_EQ(error_code(login(key, 3, "", late)), "webauthn_challenge");

  // A refused answer uses the challenge up too.
  const auto refused = login_begin();
  Authenticator stranger;
  // An unregistered key gets 404, yet that attempt still consumes `refused`, so the real key's
  // answer afterwards is refused as well.
  EXPECT_EQ(login(stranger, 4, "", refused).status, 404);
  EXPECT_EQ(error_code(login(key, 4, "", refused)), "webauthn_challenge");
}

TEST_F(PasskeyRoutesTest, SignInRefusals) {
  ASSERT_EQ(register_key(key).status, 201);
  const auto bobs_handle = handle_of(sign_up("bob"));

  Authenticator unknown;
  const auto not_registered = login(unknown, 1, "");
  EXPECT_EQ(not_registered.status, 404);
  EXPECT_EQ(error_code(not_registered), "passkey_not_found");
  // Alice's key presented as Bob's account.
  const auto wrong_user = login(key, 1, bobs_handle);
  EXPECT_EQ(wrong_user.status, 404);

  // The other fields hold malformed values, but the reply names the missing device fields
  // (missing_field).
  const auto device_missing = call("POST", "/v1/auth/passkey/login/finish",
                                   {{"challenge_id", login_begin()["challenge_id"]},
                                    {"id", b64url(key.credential_id())},
                                    {"client_data_json", "e30"},
                                    {"authenticator_data", "AA"},
                                    {"signature", "AA"}});
  EXPECT_EQ(device_missing.status, 400);
  EXPECT_EQ(error_code(device_missing), "missing_field");
}

TEST_F(PasskeyRoutesTest, RegistrationRefusals) {
  // Without confirmed headers, register/begin answers 401.
  EXPECT_EQ(call("POST", "/v1/auth/passkey/register/begin", json::object()).status, 401);
  ASSERT_EQ(register_key(key).status, 201);
  const auto twice = register_key(key);
  EXPECT_EQ(twice.status, 409);
  EXPECT_EQ(error_code(twice), "passkey_exists");

  // Bob cannot finish with a challenge made for Alice.
  const auto challenge =
      body_of(call("POST", "/v1/auth/passkey/register/begin", json::object(), confirmed(owner)));
  const auto bob = sign_up("bob");
  Authenticator other;
  const auto client =
      Authenticator::client_data("webauthn.create", challenge["challenge"], kOrigin);
  // Bob sends Alice's challenge id with his own key and session; it is refused as
  // webauthn_challenge.
  const auto stolen = call("POST", "/v1/auth/passkey/register/finish",
                           {{"challenge_id", challenge["challenge_id"]},
                            {"client_data_json", b64url(client)},
                            {"attestation_object", b64url(other.attestation_object({}, 0))}},
                           confirmed(bob));
  EXPECT_EQ(error_code(stolen), "webauthn_challenge");
  // The client data here ends in an '=' pad, which the variable's name marks as not base64url, and
  // the challenge id is made up; the route answers 400.
  const auto not_base64url =
      call("POST", "/v1/auth/passkey/register/finish",
           {{"challenge_id", "x"}, {"client_data_json", "e30="}, {"attestation_object", "AA"}},
           confirmed(owner));
  EXPECT_EQ(not_base64url.status, 400);
}

TEST_F(PasskeyRoutesTest, DeletingNeedsStepUpAndOnlyTouchesOwnPasskeys) {
  ASSERT_EQ(register_key(key).status, 201);
  const auto path = "/v1/auth/passkeys/" + b64url(key.credential_id());
  // A bearer token alone is not enough to delete; the reply is 403 step_up_required.
  const auto without = call("DELETE", path, nullptr, bearer(owner));
  EXPECT_EQ(without.status, 403);
  EXPECT_EQ(error_code(without), "step_up_required");

  const auto bob = sign_up("bob");
  auto bobs_headers = bearer(bob);
  bobs_headers["x-step-up-token"] = step_up(bob);
  // Even with his own step-up token, Bob gets 404 for Alice's key, so another account's passkey
  // looks absent.
  EXPECT_EQ(call("DELETE", path, nullptr, bobs_headers).status, 404);

  auto headers = bearer(owner);
  headers["x-step-up-token"] = step_up(owner);
  EXPECT_EQ(call("DELETE", path, nullptr, headers).status, 200);
  EXPECT_EQ(body_of(call("GET", "/v1/auth/passkeys", nullptr, bearer(owner)))["passkeys"],
            json::array());
  // After deletion the key no longer signs in.
  EXPECT_EQ(error_code(login(key, 1, "")), "passkey_not_found");
}

}  // namespace
}  // namespace tavu::service
