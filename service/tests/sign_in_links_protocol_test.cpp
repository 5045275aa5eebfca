// QR device linking and passkeys through the real tavu-service binary on loopback.
#include <gtest/gtest.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "support/authenticator.h"
#include "support/http_json.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tavu::service::testing {
namespace {

using nlohmann::json;

// Both overloads give base64url text, the form the passkey routes take for WebAuthn fields; the
// string form encodes the raw characters of the text.
std::string b64url(const Bytes& bytes) { return base64url_encode(bytes); }
std::string b64url(const std::string& text) { return base64url_encode(as_bytes(text)); }

// Each test gets a new data folder and its own service process over it; data is declared before
// service, so the folder exists when the process starts and is removed only after the process
// member is destroyed.
class SignInLinksTest : public ::testing::Test {
 protected:
  // Sends the body serialized as JSON and returns the raw answer, leaving the status to the
  // caller.
  HttpAnswer post(const std::string& path, const json& body,
                  std::map<std::string, std::string> headers = {}) {
    return http_request(service.port(), "POST", path, body.dump(), headers);
  }

  // Asks for an email code first, then registers with the dev_code from that answer. A failed
  // registration is recorded, but its body is still parsed and returned.
  json register_user(const std::string& username) {
    const auto email = username + "@example.com";
    const auto sent = post("/v1/auth/email/send", {{"email", email}});
    const auto registered = post("/v1/auth/register", {{"username", username},
                                                       {"password", "correct horse"},
                                                       {"email", email},
                                                       {"email_code", parse(sent)["dev_code"]},
                                                       {"platform", "linux"},
                                                       {"device_name", "Linux Tavu"}});
    EXPECT_EQ(registered.status, 201) << registered.body;
    return parse(registered);
  }

  TempDir data;
  ServiceProcess service{data.path()};
};

// A web device opens a QR link with its own identity key. Polling with the secret shows pending,
// and approval needs a step-up token. The first poll after approval hands over a session, and a
// second poll refuses.
TEST_F(SignInLinksTest, QrLinkIsApprovedWithStepUpAndDeliveredOnce) {
  const auto alice = register_user("alice");
  const auto key = base64_encode(random_bytes(32));
  const auto created = post(
      "/v1/auth/qr/new", {{"platform", "web"}, {"device_name", "Web"}, {"identity_pubkey", key}});
  ASSERT_EQ(created.status, 200) << created.body;
  const auto link = parse(created);
  const auto status_path = "/v1/auth/qr/" + link["id"].get<std::string>() + "/status";
  const auto approve_path = "/v1/auth/qr/" + link["id"].get<std::string>() + "/approve";
  EXPECT_EQ(parse(post(status_path, {{"secret", link["secret"]}}))["status"], "pending");

  const json approval{{"secret", link["secret"]}, {"identity_pubkey", key}};
  // The bearer token alone is refused: approving a link needs a recent password confirmation.
  const auto refused = post(approve_path, approval, bearer(alice));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(error_code(refused), "step_up_required");
  const auto step_up = post("/v1/auth/step-up", {{"password", "correct horse"}}, bearer(alice));
  ASSERT_EQ(step_up.status, 200);
  auto headers = bearer(alice);
  headers["X-Step-Up-Token"] = parse(step_up)["step_up_token"];
  ASSERT_EQ(post(approve_path, approval, headers).status, 200);

  const auto delivered = post(status_path, {{"secret", link["secret"]}});
  ASSERT_EQ(delivered.status, 200) << delivered.body;
  const auto session = parse(delivered);
  EXPECT_EQ(session["status"], "approved");
  EXPECT_EQ(session["identity_pubkey"], key);
  EXPECT_EQ(session["user"]["id"], alice["user"]["id"]);
  // The session may name the identity key but must carry no private key.
  EXPECT_FALSE(session.contains("identity_priv"));
  EXPECT_EQ(http_request(service.port(), "GET", "/v1/me", "", bearer(session)).status, 200);
  // A second poll with the same secret is refused, so the session is handed over only once.
  EXPECT_EQ(error_code(post(status_path, {{"secret", link["secret"]}})), "qr_used");
}

TEST_F(SignInLinksTest, PasskeyRegisteredFromTheOwnOriginSignsIn) {
  // The expected origin uses the port the service actually listens on. The fixture's service
  // reports passkeys enabled for rp_id localhost, which matches the Authenticator's default rp_id.
  const auto origin = "http://localhost:" + std::to_string(service.port());
  const auto config = parse(http_request(service.port(), "GET", "/v1/auth/passkey/config"));
  EXPECT_EQ(config["enabled"], true);
  EXPECT_EQ(config["rp_id"], "localhost");

  const auto alice = register_user("alice");
  Authenticator key;
  // Adding a passkey needs the password confirmed: one step-up covers the ceremony.
  const auto step_up = post("/v1/auth/step-up", {{"password", "correct horse"}}, bearer(alice));
  auto confirmed = bearer(alice);
  confirmed["X-Step-Up-Token"] = parse(step_up)["step_up_token"];
  // The begin answer supplies the challenge, its challenge_id and user.id, which is sent back
  // later as user_handle.
  const auto begin = parse(post("/v1/auth/passkey/register/begin", json::object(), confirmed));
  const auto created = Authenticator::client_data("webauthn.create", begin["challenge"], origin);
  // Default options: rp_id localhost, flags user present and verified, alg -7, format none with an
  // empty statement, and signature count 0.
  const auto registered = post("/v1/auth/passkey/register/finish",
                               {{"challenge_id", begin["challenge_id"]},
                                {"client_data_json", b64url(created)},
                                {"attestation_object", b64url(key.attestation_object({}, 0))},
                                {"name", "Laptop"}},
                               confirmed);
  ASSERT_EQ(registered.status, 201) << registered.body;

  // Each call starts its own login challenge, so the refused attempt below leaves the second
  // attempt an unused challenge. The signature covers the authenticator data and the client data
  // JSON.
  const auto sign_in = [&](const std::string& from) {
    const auto challenge = parse(post("/v1/auth/passkey/login/begin", json::object()));
    const auto client = Authenticator::client_data("webauthn.get", challenge["challenge"], from);
    const auto data = key.assertion_data({}, 0);
    return post("/v1/auth/passkey/login/finish", {{"challenge_id", challenge["challenge_id"]},
                                                  {"id", b64url(key.credential_id())},
                                                  {"client_data_json", b64url(client)},
                                                  {"authenticator_data", b64url(data)},
                                                  {"signature", b64url(key.sign(data, client))},
                                                  {"user_handle", begin["user"]["id"]},
                                                  {"platform", "web"},
                                                  {"device_name", "Web"}});
  };
  EXPECT_EQ(error_code(sign_in("http://localhost:1")), "webauthn_origin");
  const auto signed_in = sign_in(origin);
  ASSERT_EQ(signed_in.status, 200) << signed_in.body;
  EXPECT_EQ(parse(signed_in)["user"]["id"], alice["user"]["id"]);
  EXPECT_TRUE(parse(signed_in)["device"]["id"].is_string());
}

// Passkeys are off when the process gets an empty argument list: config shows only enabled false,
// and the login route answers 404. With --passkey-rp-id, both config and login begin report that
// relying party id.
TEST(SignInLinksOptions, PasskeysFollowTheRelyingPartyOption) {
  TempDir off_dir;
  ServiceProcess off(off_dir.path(), {});
  EXPECT_EQ(parse(http_request(off.port(), "GET", "/v1/auth/passkey/config")),
            json({{"enabled", false}}));
  EXPECT_EQ(http_request(off.port(), "POST", "/v1/auth/passkey/login/begin", "{}").status, 404);

  TempDir on_dir;
  ServiceProcess on(on_dir.path(), {"--passkey-rp-id", "tavu.example"});
  EXPECT_EQ(parse(http_request(on.port(), "GET", "/v1/auth/passkey/config")),
            json({{"enabled", true}, {"rp_id", "tavu.example"}}));
  EXPECT_EQ(parse(http_request(on.port(), "POST", "/v1/auth/passkey/login/begin", "{}"))["rp_id"],
            "tavu.example");
}

}  // namespace
}  // namespace tavu::service::testing

// InitGoogleTest runs first so gtest flags are taken out of argv, leaving only the binary path. A
// missing path or a failed libsodium start exits with 2. The binary is set before RUN_ALL_TESTS
// because each fixture starts a process.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2 || sodium_init() < 0) {
    std::fprintf(stderr, "usage: tavu_service_sign_in_links_tests PATH/TO/tavu-service\n");
    return 2;
  }
  tavu::service::testing::ServiceProcess::set_binary(argv[1]);
  return RUN_ALL_TESTS();
}
