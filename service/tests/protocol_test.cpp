// Drives the real tavu-service binary over HTTP on loopback.
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "support/bundle_maker.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tavu::service::testing {
namespace {

using nlohmann::json;

// Parses the whole body; nlohmann::json::parse throws if the body is not JSON.
json parse(const HttpAnswer& answer) { return json::parse(answer.body); }

std::string error_code(const HttpAnswer& answer) {
  // get<std::string> throws if error.code is missing or not a string, so a bad error body fails
  // the test rather than comparing as empty.
  return parse(answer)["error"]["code"].get<std::string>();
}

std::map<std::string, std::string> bearer(const json& session) {
  return {{"Authorization", "Bearer " + session["access_token"].get<std::string>()}};
}

json sign_in_fields(const std::string& username) {
  // Every sign-in uses the same password and a fresh random 32-byte identity key, which is why
  // each login becomes a separate device.
  return {{"username", username},
          {"password", "correct horse"},
          {"platform", "linux"},
          {"device_name", "Linux Tavu"},
          {"identity_pubkey", base64_encode(random_bytes(32))}};
}

// Registers through email: request a code, check that the test mailbox hook holds the same code,
// then register with it and expect 201.
json register_user(unsigned short port, const std::string& username) {
  const auto email = username + "@example.com";
  const auto sent =
      http_request(port, "POST", "/v1/auth/email/send", json{{"email", email}}.dump());
  EXPECT_EQ(sent.status, 200) << sent.body;
  // Test mode answers the code; the mailbox hook holds the same one.
  const auto mailbox = parse(http_request(port, "GET", "/__test/mailbox?to=" + email));
  // back() takes the newest message sent to this address.
  EXPECT_EQ(mailbox["messages"].back()["code"], parse(sent)["dev_code"]);
  auto body = sign_in_fields(username);
  body["display_name"] = "User " + username;
  body["email"] = email;
  body["email_code"] = parse(sent)["dev_code"];
  const auto registered = http_request(port, "POST", "/v1/auth/register", body.dump());
  EXPECT_EQ(registered.status, 201) << registered.body;
  return parse(registered);
}

// Each test gets its own temporary data directory, so no service state is shared between tests.
class ProtocolTest : public ::testing::Test {
 protected:
  TempDir data;
};

TEST_F(ProtocolTest, PrintsTheListeningLineFirst) {
  ServiceProcess service(data.path());
  EXPECT_TRUE(service.first_line().starts_with("listening on http://127.0.0.1:"))
      << service.first_line();
  EXPECT_NE(service.port(), 0);
}

TEST_F(ProtocolTest, RegisterLoginRefreshRefusesTheOldTokenAndLogsOut) {
  ServiceProcess service(data.path());
  const auto port = service.port();
  const auto registered = register_user(port, "alice");
  EXPECT_TRUE(registered["device"]["id"].is_string());

  const auto login = http_request(port, "POST", "/v1/auth/login", sign_in_fields("alice").dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const auto session = parse(login);
  // The login makes a second device, distinct from the one created at registration.
  EXPECT_NE(session["device"]["id"], registered["device"]["id"]);
  EXPECT_EQ(http_request(port, "GET", "/v1/me", "", bearer(session)).status, 200);

  const auto refresh_body = json{{"refresh_token", session["refresh_token"]}}.dump();
  const auto refreshed = http_request(port, "POST", "/v1/auth/refresh", refresh_body);
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  const auto renewed = parse(refreshed);
  EXPECT_EQ(renewed["device_id"], session["device"]["id"]);

  // A refresh token works once: reusing it gives 401 invalid_refresh_token, and the access token
  // it replaced is refused while the renewed one still works.
  const auto reused = http_request(port, "POST", "/v1/auth/refresh", refresh_body);
  EXPECT_EQ(reused.status, 401);
  EXPECT_EQ(error_code(reused), "invalid_refresh_token");
  EXPECT_EQ(http_request(port, "GET", "/v1/me", "", bearer(session)).status, 401);
  EXPECT_EQ(http_request(port, "GET", "/v1/me", "", bearer(renewed)).status, 200);

  const auto logout_body = json{{"refresh_token", renewed["refresh_token"]}}.dump();
  EXPECT_EQ(http_request(port, "POST", "/v1/auth/logout", logout_body).status, 200);
  // Logging out twice with the same token answers 200 both times.
  EXPECT_EQ(http_request(port, "POST", "/v1/auth/logout", logout_body).status, 200);
  EXPECT_EQ(http_request(port, "GET", "/v1/me", "", bearer(renewed)).status, 401);
  EXPECT_EQ(http_request(port, "POST", "/v1/auth/refresh",
                         json{{"refresh_token", renewed["refresh_token"]}}.dump())
                .status,
            401);
  // The first device is untouched by the second's sign-out.
  EXPECT_EQ(http_request(port, "GET", "/v1/me", "", bearer(registered)).status, 200);
}

TEST_F(ProtocolTest, MalformedRequestsGetClear4xxErrors) {
  ServiceProcess service(data.path());
  const auto port = service.port();
  const auto session = register_user(port, "bob");
  struct Case {
    const char* method;
    const char* target;
    std::string body;
    int status;
    const char* code;
  };
  // Size limits differ per endpoint: 70 KiB to login and 100 KiB of JSON to keys are too large,
  // while backup only refuses at 9 MiB.
  const std::vector<Case> cases = {
      {"POST", "/v1/auth/login", "not json", 400, "invalid_json"},
      {"POST", "/v1/auth/login", R"({"username":["bob"],"password":"x"})", 400, "invalid_field"},
      {"POST", "/v1/auth/login", R"({"password":"x"})", 400, "missing_field"},
      {"POST", "/v1/auth/register", R"({"username":"carl","password":12345678})", 400,
       "invalid_field"},
      {"POST", "/v1/auth/refresh", R"({})", 400, "missing_field"},
      {"PUT", "/v1/keys", R"({"identity_pubkey":"AAAA"})", 400, "invalid_bundle"},
      {"POST", "/v1/auth/login", std::string(70 * 1024, ' '), 413, "payload_too_large"},
      {"PUT", "/v1/keys", "{\"pad\":\"" + std::string(100 * 1024, 'a') + "\"}", 413,
       "payload_too_large"},
      {"PUT", "/v1/me/backup", std::string(9 * 1024 * 1024, 'b'), 413, "payload_too_large"},
      {"GET", "/v1/keys/%zz", "", 400, "invalid_path"},
      {"DELETE", "/v1/auth/login", "", 405, "method_not_allowed"},
  };
  for (const auto& c : cases) {
    // Each case also sends the session's bearer header, so the expected error comes from the body,
    // path or method.
    const auto answer = http_request(port, c.method, c.target, c.body, bearer(session));
    EXPECT_EQ(answer.status, c.status) << c.target << " " << c.body.substr(0, 40);
    EXPECT_EQ(error_code(answer), c.code) << c.target;
    EXPECT_TRUE(parse(answer)["error"]["message"].is_string());
  }
  // A 200 KiB chunked upload, with no length given up front, is refused with 413 too.
  const auto chunked = http_chunked_upload(port, "/v1/auth/login", 200 * 1024);
  EXPECT_EQ(chunked.status, 413);
  const auto huge_header =
      http_request(port, "GET", "/v1/locale", "", {{"X-Filler", std::string(32 * 1024, 'h')}});
  // A 32 KiB header gets 431 with its own code.
  EXPECT_EQ(huge_header.status, 431);
  EXPECT_EQ(error_code(huge_header), "headers_too_large");
  // The service is still serving after all of that.
  EXPECT_EQ(http_request(port, "GET", "/v1/locale").status, 200);
}

TEST_F(ProtocolTest, KeepsConnectionsAliveAndAnswersPreflights) {
  ServiceProcess service(data.path());
  // Four requests share one connection; the 404 for the unknown path does not stop the fourth from
  // being answered.
  const auto answers =
      http_pipeline(service.port(), {"/v1/locale", "/v1/kt/head", "/v1/nothing", "/v1/locale"});
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(answers[1].status, 200);
  EXPECT_EQ(answers[2].status, 404);
  EXPECT_EQ(answers[3].status, 200);

  const auto preflight =
      http_request(service.port(), "OPTIONS", "/v1/keys", "",
                   {{"Origin", "tavu://app"}, {"Access-Control-Request-Method", "PUT"}});
  // The preflight answers 204 and echoes the request's Origin as the allowed origin.
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.headers.at("Access-Control-Allow-Origin"), "tavu://app");
}

TEST_F(ProtocolTest, InjectedFaultsDelayDropAndFail) {
  ServiceProcess service(data.path());
  const auto port = service.port();
  // Faults are set per path through the test hook: a forced status, a dropped connection and a
  // delay.
  http_request(port, "POST", "/__test/faults",
               json{{"path", "/v1/locale"}, {"status", 502}}.dump());
  EXPECT_EQ(http_request(port, "GET", "/v1/locale").status, 502);
  http_request(port, "POST", "/__test/faults", json{{"path", "/v1/locale"}, {"drop", true}}.dump());
  // A dropped connection gives no answer, so http_request throws; the following 200 shows the drop
  // hit a single request.
  EXPECT_THROW(http_request(port, "GET", "/v1/locale"), std::exception);
  EXPECT_EQ(http_request(port, "GET", "/v1/locale").status, 200);

  http_request(port, "POST", "/__test/faults",
               json{{"path", "/v1/locale"}, {"delay_ms", 300}}.dump());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(http_request(port, "GET", "/v1/locale").status, 200);
  // Steady clock measures elapsed time, so a wall clock change cannot affect the 300 ms check.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
}

TEST_F(ProtocolTest, SurvivesKillRightAfterRegisterAndKeyUpload) {
  json session;
  json head_before;
  const BundleMaker maker;
  {
    ServiceProcess service(data.path());
    session = register_user(service.port(), "dora");
    const auto put =
        http_request(service.port(), "PUT", "/v1/keys", maker.bundle().dump(), bearer(session));
    ASSERT_EQ(put.status, 200) << put.body;
    head_before = parse(http_request(service.port(), "GET", "/v1/kt/head"));
    // The process is killed without a clean shutdown; everything checked after the restart must
    // already have been written.
    service.kill_hard();
  }
  ServiceProcess restarted(data.path());
  const auto port = restarted.port();
  ASSERT_NE(port, 0) << restarted.first_line();
  EXPECT_EQ(parse(http_request(port, "GET", "/v1/kt/head")), head_before);
  // One key upload leaves one entry in the head, and the head is unchanged across the restart.
  EXPECT_EQ(head_before["head"]["size"], 1);

  const auto login = http_request(port, "POST", "/v1/auth/login", sign_in_fields("dora").dump());
  ASSERT_EQ(login.status, 200);
  // The access token issued before the kill is still accepted by the restarted service.
  EXPECT_EQ(http_request(port, "GET", "/v1/me", "", bearer(session)).status, 200);
  const auto user = session["user"]["id"].get<std::string>();
  const auto bundle =
      parse(http_request(port, "GET", "/v1/keys/" + user, "", bearer(parse(login))))["bundle"];
  EXPECT_EQ(bundle["identity_pubkey"], maker.identity());
  EXPECT_EQ(bundle["one_time_prekey"]["key_id"], 100);
  const auto proof = parse(http_request(
      port, "GET",
      "/v1/kt/proof?user=" + user + "&device=" + session["device"]["id"].get<std::string>(), "",
      bearer(session)));
  // The inclusion proof for the device refers to the same head as before the kill.
  EXPECT_EQ(proof["head"], head_before["head"]);
}

TEST_F(ProtocolTest, RefusesTestHooksOffLoopback) {
  // Test hooks with a non-loopback listen address make the service refuse to start: no port is
  // read and it exits with code 2.
  ServiceProcess service(data.path(), {"--listen", "0.0.0.0:0", "--test-hooks"});
  EXPECT_EQ(service.port(), 0);
  EXPECT_EQ(service.wait_exit(), 2);
}

}  // namespace
}  // namespace tavu::service::testing

// After gtest removes its own flags, exactly one argument must remain, the path of the service
// binary; a missing path or a failed sodium_init exits 2.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2 || sodium_init() < 0) {
    std::fprintf(stderr, "usage: tavu_service_protocol_tests PATH/TO/tavu-service\n");
    return 2;
  }
  tavu::service::testing::ServiceProcess::set_binary(argv[1]);
  return RUN_ALL_TESTS();
}
