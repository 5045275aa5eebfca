/*
 * Drives the whole Application in memory: a fixture builds temporary data and web folders, creates
 * the application with test hooks on or off, and passes Request objects straight to handle with no
 * network. Tests go through the public routes the way a client would, signing up with the dev code
 * that the test-mode answer returns, then checking status codes, JSON error bodies and headers.
 * They cover authentication errors, body validation, session shapes, keys and the key-transparency
 * log, backups, locale, diagnostics, rate limits, CORS, static file serving, the /__test hooks,
 * and deletion of expired messages when the application starts again. A second fixture builds the
 * application without hooks to show those routes and dev codes are absent.
 */
#include "app/application.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "support/bundle_maker.h"
#include "support/temp_dir.h"

namespace tavu::service {
namespace {

using nlohmann::json;

class ApplicationTest : public ::testing::Test {
 protected:
  // Lays out a web folder with an index page and one asset, plus a secret file one level above the
  // app folder, so the path traversal cases have a real file that must stay unreachable.
  explicit ApplicationTest(bool test_hooks = true) {
    const auto app_dir = web.path() / "app";
    std::filesystem::create_directories(app_dir / "assets");
    std::ofstream(app_dir / "index.html") << "<html>start</html>";
    std::ofstream(app_dir / "assets" / "app.js") << "run()";
    // Beside the app folder: must never be served.
    std::ofstream(web.path() / "secret.txt") << "secret";
    options.data_dir = data.path() / "data";
    options.web_dir = app_dir;
    options.test_hooks = test_hooks;
    options.minimal_password_cost = true;
    app = std::make_unique<Application>(options);
    // This address and port are the ones the CORS test later expects to be allowed as origins.
    app->listening_on("127.0.0.1", 8787);
  }

  Response call(const std::string& method, const std::string& target, const std::string& body = "",
                std::map<std::string, std::string> headers = {}) {
    Request request;
    request.method = method;
    split_target(target, request);
    request.body = body;
    request.headers = std::move(headers);
    request.peer = "127.0.0.1";
    request.peer_is_loopback = true;
    return app->handle(request);
  }

  // nlohmann::json::parse throws on a body that is not JSON, so a test that meets such an answer
  // fails loudly.
  static json body_of(const Response& response) { return json::parse(response.body); }

  // Reads error.code from the error body; the tests rely on each error answer carrying that
  // object.
  static std::string error_code(const Response& response) {
    return body_of(response)["error"]["code"].get<std::string>();
  }

  // Registers through the routes, reading the code from the test-mode answer.
  json sign_up(const std::string& username) {
    const auto email = username + "@example.com";
    const auto sent = call("POST", "/v1/auth/email/send", json{{"email", email}}.dump());
    const json request{{"username", username},
                       {"password", "correct horse"},
                       {"display_name", username},
                       {"email", email},
                       {"email_code", body_of(sent)["dev_code"]},
                       {"platform", "linux"},
                       {"device_name", "Linux Tavu"}};
    const auto answer = call("POST", "/v1/auth/register", request.dump());
    EXPECT_EQ(answer.status, 201) << answer.body;
    return body_of(answer);
  }

  static std::map<std::string, std::string> bearer(const json& session) {
    return {{"authorization", "Bearer " + session["access_token"].get<std::string>()}};
  }

  // Matches the header name exactly, case included, and returns an empty string when it is absent,
  // which the CORS test uses to check that a header was not sent.
  static std::string header(const Response& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
      if (key == name) return value;
    }
    return {};
  }

  testing::TempDir data;
  testing::TempDir web;
  Options options;
  std::unique_ptr<Application> app;
};

TEST_F(ApplicationTest, SignedOutCallsGet401WithTheErrorBody) {
  // Each protected route is tried with no header, an unknown bearer token and a non-bearer scheme,
  // and all three must give the same 401 with a string message.
  for (const auto& target : {"/v1/me", "/v1/keys/status", "/v1/kt/mine", "/v1/me/backup"}) {
    for (const auto& headers : std::vector<std::map<std::string, std::string>>{
             {}, {{"authorization", "Bearer nope"}}, {{"authorization", "Basic x"}}}) {
      const auto response = call("GET", target, "", headers);
      EXPECT_EQ(response.status, 401) << target;
      EXPECT_EQ(error_code(response), "unauthorized");
      EXPECT_TRUE(body_of(response)["error"]["message"].is_string());
    }
  }
}

TEST_F(ApplicationTest, MalformedBodiesGetClear400s) {
  struct Case {
    std::string target;
    std::string body;
    std::string code;
  };
  // The first three bodies are empty, truncated and a top-level array; a null value counts as
  // missing, a wrong type as invalid, and raw non-UTF-8 bytes inside a string as invalid_json.
  const std::vector<Case> cases = {
      {"/v1/auth/login", "", "invalid_json"},
      {"/v1/auth/login", "{", "invalid_json"},
      {"/v1/auth/login", "[1,2]", "invalid_json"},
      {"/v1/auth/login", R"({"password":"x","platform":"web","device_name":"d"})", "missing_field"},
      {"/v1/auth/login", R"({"username":5,"password":"x","platform":"web","device_name":"d"})",
       "invalid_field"},
      {"/v1/auth/login",
       R"({"username":"a","password":"x","platform":"web","device_name":"d","identity_pubkey":1})",
       "invalid_field"},
      {"/v1/auth/register", R"({"username":"abc"})", "missing_field"},
      {"/v1/auth/refresh", R"({"refresh_token":null})", "missing_field"},
      {"/v1/auth/logout", R"({"refresh_token":["a"]})", "invalid_field"},
      {"/v1/auth/email/send", R"({"email":"nope"})", "invalid_email"},
      {"/v1/auth/password/recovery/reset", R"({"email":"a@b.cd","code":"x"})", "missing_field"},
      {"/v1/auth/login", "{\"username\":\"\xff\xfe\"}", "invalid_json"},
  };
  for (const auto& c : cases) {
    const auto response = call("POST", c.target, c.body);
    EXPECT_EQ(response.status, 400) << c.target << " " << c.body;
    EXPECT_EQ(error_code(response), c.code) << c.target << " " << c.body;
  }
}

TEST_F(ApplicationTest, SessionAnswersHaveTheShapesTheClientReads) {
  const auto session = sign_up("alice");
  EXPECT_TRUE(session["device"]["id"].is_string());
  EXPECT_EQ(session["user"]["username"], "alice");
  EXPECT_EQ(session["user"]["credentials_set"], true);

  const auto me = call("GET", "/v1/me", "", bearer(session));
  ASSERT_EQ(me.status, 200);
  // file_bytes is expected as 2147483648, which is 2^31.
  EXPECT_EQ(body_of(me)["plus"]["file_bytes"], 2147483648LL);
  EXPECT_EQ(body_of(me)["rotate_identity"], false);

  const auto refreshed =
      call("POST", "/v1/auth/refresh", json{{"refresh_token", session["refresh_token"]}}.dump());
  ASSERT_EQ(refreshed.status, 200);
  EXPECT_EQ(body_of(refreshed)["device_id"], session["device"]["id"]);
  EXPECT_TRUE(body_of(refreshed)["user"].is_object());

  // Logging out an unknown token still answers 200.
  const auto logout = call("POST", "/v1/auth/logout", json{{"refresh_token", "unknown"}}.dump());
  EXPECT_EQ(logout.status, 200);

  // Step-up uses the refreshed session's access token, which shows that the new token
  // authenticates.
  const auto step_up = call("POST", "/v1/auth/step-up", json{{"password", "correct horse"}}.dump(),
                            bearer(body_of(refreshed)));
  ASSERT_EQ(step_up.status, 200);
  EXPECT_TRUE(body_of(step_up)["step_up_token"].is_string());
}

TEST_F(ApplicationTest, KeysAndLogRoundTrip) {
  const auto alice = sign_up("alice");
  const auto bob = sign_up("bob");
  const testing::BundleMaker maker;
  const auto put = call("PUT", "/v1/keys", maker.bundle(100, 100).dump(), bearer(alice));
  ASSERT_EQ(put.status, 200) << put.body;
  // Every one-time prekey in the uploaded bundle counts as remaining.
  EXPECT_EQ(body_of(put)["one_time_remaining"], 100);

  const auto user = alice["user"]["id"].get<std::string>();
  const auto device = alice["device"]["id"].get<std::string>();
  // Fetching the bundle hands out one-time prekey 100 and the device list then hands out 101;
  // status then drops from 100 to 98 because each fetch used one up.
  const auto bundle = body_of(call("GET", "/v1/keys/" + user, "", bearer(bob)))["bundle"];
  EXPECT_EQ(bundle["identity_pubkey"], maker.identity());
  EXPECT_EQ(bundle["one_time_prekey"]["key_id"], 100);
  const auto devices = body_of(call("GET", "/v1/keys/" + user + "/devices", "", bearer(bob)));
  EXPECT_EQ(devices["devices"][0]["device_id"], device);
  EXPECT_EQ(devices["devices"][0]["one_time_prekey"]["key_id"], 101);
  EXPECT_EQ(body_of(call("GET", "/v1/keys/status", "", bearer(alice)))["one_time_remaining"], 98);

  const auto proof =
      call("GET", "/v1/kt/proof?user=" + user + "&device=" + device, "", bearer(bob));
  ASSERT_EQ(proof.status, 200) << proof.body;
  EXPECT_EQ(body_of(proof)["entry"]["identity"], maker.identity());
  // With one device published, the log head has size 1.
  EXPECT_EQ(body_of(proof)["head"]["size"], 1);
  // The head is readable without signing in and must equal the head inside the proof.
  const auto head = body_of(call("GET", "/v1/kt/head"));
  EXPECT_EQ(head["head"], body_of(proof)["head"]);
  EXPECT_EQ(head["public_key"].get<std::string>().size(), 44u);
  const auto mine = body_of(call("GET", "/v1/kt/mine", "", bearer(alice)));
  EXPECT_EQ(mine["entries"][0]["device_id"], device);

  // from=1 is accepted for a log of size 1; zero, a value past the size, text, a negative and an
  // empty value are all refused with 400.
  EXPECT_EQ(call("GET", "/v1/kt/consistency?from=1", "", bearer(bob)).status, 200);
  for (const auto* from : {"0", "2", "x", "-1", ""}) {
    EXPECT_EQ(call("GET", std::string("/v1/kt/consistency?from=") + from, "", bearer(bob)).status,
              400)
        << from;
  }
  // A proof request without the device parameter is refused with 400.
  EXPECT_EQ(call("GET", "/v1/kt/proof?user=" + user, "", bearer(bob)).status, 400);
}

TEST_F(ApplicationTest, DeviceListsNameEachDevicesPlatformAndWhenItWasAdded) {
  const auto alice = sign_up("alice");
  const auto bob = sign_up("bob");
  // Moving the clock ten minutes before the second login makes that device strictly newer, which
  // the ordering check below needs.
  call("POST", "/__test/clock", json{{"advance_sec", 600}}.dump());
  const json login{{"username", "alice"},
                   {"password", "correct horse"},
                   {"platform", "web"},
                   {"device_name", "Web Tavu"}};
  const auto second = body_of(call("POST", "/v1/auth/login", login.dump()));
  // Both of Alice's sessions upload a bundle, and her device list is then expected to hold exactly
  // these two devices.
  for (const auto& session : {alice, second}) {
    const testing::BundleMaker maker;
    ASSERT_EQ(call("PUT", "/v1/keys", maker.bundle().dump(), bearer(session)).status, 200);
  }
  const auto opened = call("POST", "/v1/conversations/direct",
                           json{{"user_id", alice["user"]["id"]}}.dump(), bearer(bob));
  const auto conversation = body_of(opened)["conversation"];

  const auto user = alice["user"]["id"].get<std::string>();
  const auto devices = body_of(call("GET", "/v1/keys/" + user + "/devices", "", bearer(bob)));
  const std::map<std::string, std::string> platforms{{alice["device"]["id"], "linux"},
                                                     {second["device"]["id"], "web"}};
  std::map<std::string, std::string> added;
  for (const auto& device : devices["devices"]) {
    const auto id = device["device_id"].get<std::string>();
    EXPECT_EQ(device["platform"], platforms.at(id));
    added[id] = device["created_at"].get<std::string>();
    // Each created_at is a 20-character string, and the first device's must compare as earlier
    // than the second's.
    EXPECT_EQ(added[id].size(), 20u) << added[id];
  }
  ASSERT_EQ(added.size(), 2u);
  EXPECT_LT(added[alice["device"]["id"]], added[second["device"]["id"]]);

  // The conversation's key list names the same devices the same way.
  int listed = 0;
  // Entries of other users are skipped; each of Alice's must repeat the platform and created_at
  // from the device list.
  for (const auto& key : conversation["seal_keys"]) {
    if (key["user_id"] != user) continue;
    const auto id = key["device_id"].get<std::string>();
    EXPECT_EQ(key["platform"], platforms.at(id));
    EXPECT_EQ(key["created_at"], added[id]);
    ++listed;
  }
  EXPECT_EQ(listed, 2);
}

TEST_F(ApplicationTest, BackupBlobRoundTrip) {
  const auto alice = sign_up("alice");
  const auto auth = bearer(alice);
  EXPECT_EQ(body_of(call("GET", "/v1/me/backup/meta", "", auth))["backup"]["exists"], false);
  EXPECT_EQ(call("GET", "/v1/me/backup", "", auth).status, 404);
  // The body is stored as is and returned unchanged by the next GET.
  EXPECT_EQ(call("PUT", "/v1/me/backup", "TBv1.{\"v\":1}", auth).status, 200);
  const auto meta = body_of(call("GET", "/v1/me/backup/meta", "", auth))["backup"];
  EXPECT_EQ(meta["exists"], true);
  EXPECT_TRUE(meta["updated_at"].get<std::string>().ends_with("Z"));
  EXPECT_EQ(call("GET", "/v1/me/backup", "", auth).body, "TBv1.{\"v\":1}");
  // Deleting it needs the password confirmed again.
  EXPECT_EQ(call("DELETE", "/v1/me/backup", "", auth).status, 403);
  const auto step_up =
      call("POST", "/v1/auth/step-up", json{{"password", "correct horse"}}.dump(), auth);
  auto confirmed = auth;
  // The step-up token travels in its own header beside the bearer token.
  confirmed["x-step-up-token"] = body_of(step_up)["step_up_token"];
  EXPECT_EQ(call("DELETE", "/v1/me/backup", "", confirmed).status, 200);
  EXPECT_EQ(call("GET", "/v1/me/backup", "", auth).status, 404);
}

TEST_F(ApplicationTest, LocaleAndDiagnostics) {
  // The first Accept-Language tag picks the language; with no header the answer is tr.
  EXPECT_EQ(
      body_of(call("GET", "/v1/locale", "", {{"accept-language", "de-DE,de;q=0.9"}}))["language"],
      "de");
  EXPECT_EQ(body_of(call("GET", "/v1/locale"))["language"], "tr");

  const auto auth = bearer(sign_up("alice"));
  const json report{{"platform", "linux"}, {"version", "1.1.73"}, {"category", "unhandled_error"}};
  EXPECT_EQ(call("POST", "/v1/diagnostics", report.dump(), auth).status, 200);
  auto bad = report;
  bad["category"] = "anything";
  // An unknown category is refused with 400, and a valid report without a bearer token with 401.
  EXPECT_EQ(call("POST", "/v1/diagnostics", bad.dump(), auth).status, 400);
  EXPECT_EQ(call("POST", "/v1/diagnostics", report.dump()).status, 401);
}

TEST_F(ApplicationTest, CodeSendingIsRateLimitedWithRetryAfter) {
  const auto body = json{{"email", "limit@example.com"}}.dump();
  // Five sends inside the window succeed; the sixth is refused.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(call("POST", "/v1/auth/email/send", body).status, 200);
  const auto limited = call("POST", "/v1/auth/email/send", body);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(error_code(limited), "rate_limited");
  const auto wait = body_of(limited)["error"]["retry_after"].get<int>();
  EXPECT_GT(wait, 0);
  EXPECT_LE(wait, 60);
  // The Retry-After header carries the same number of seconds as retry_after in the body.
  EXPECT_EQ(header(limited, "Retry-After"), std::to_string(wait));

  // The window ends on the service's clock; the test hook can also forget every window.
  call("POST", "/__test/clock", json{{"advance_sec", wait}}.dump());
  // After advancing by exactly the wait the window has ended: one send passes, four more fill the
  // window again, and the next gets 429.
  EXPECT_EQ(call("POST", "/v1/auth/email/send", body).status, 200);
  for (int i = 0; i < 4; ++i) call("POST", "/v1/auth/email/send", body);
  EXPECT_EQ(call("POST", "/v1/auth/email/send", body).status, 429);
  // Clearing every window through the hook lets the next send through at once.
  EXPECT_EQ(call("DELETE", "/__test/rate-limits").status, 200);
  EXPECT_EQ(call("POST", "/v1/auth/email/send", body).status, 200);
}

TEST_F(ApplicationTest, CorsForKnownOriginsOnly) {
  const std::map<std::string, std::string> preflight_headers = {
      {"origin", "tavu://app"}, {"access-control-request-method", "PUT"}};
  // A preflight from the app scheme gets 204 and allows the step-up header and DELETE, which
  // backup deletion needs.
  const auto preflight = call("OPTIONS", "/v1/keys", "", preflight_headers);
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Origin"), "tavu://app");
  EXPECT_NE(header(preflight, "Access-Control-Allow-Headers").find("X-Step-Up-Token"),
            std::string::npos);
  EXPECT_NE(header(preflight, "Access-Control-Allow-Methods").find("DELETE"), std::string::npos);

  for (const auto* origin : {"http://127.0.0.1:8787", "http://localhost:8787"}) {
    EXPECT_EQ(
        header(call("GET", "/v1/locale", "", {{"origin", origin}}), "Access-Control-Allow-Origin"),
        origin);
  }
  const std::map<std::string, std::string> evil = {{"origin", "https://evil.example"}};
  // An unknown origin's preflight gets 403, and its plain request carries no
  // Access-Control-Allow-Origin header.
  EXPECT_EQ(call("OPTIONS", "/v1/keys", "", evil).status, 403);
  EXPECT_EQ(header(call("GET", "/v1/locale", "", evil), "Access-Control-Allow-Origin"), "");
}

TEST_F(ApplicationTest, ServesTheWebAppWithTheStartPageFallback) {
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  // The root, /web/ and any /admin path return the start page; assets resolve under both /web/ and
  // the root; missing assets, raw or percent-encoded dot-dot segments and unknown /v1 routes give
  // 404 without the secret file's contents.
  const std::vector<Case> cases = {
      {"/", 200, "<html>start</html>"},         {"/web/", 200, "<html>start</html>"},
      {"/admin", 200, "<html>start</html>"},    {"/admin/incidents/7", 200, "<html>start</html>"},
      {"/web/assets/app.js", 200, "run()"},     {"/assets/app.js", 200, "run()"},
      {"/assets/missing.js", 404, nullptr},     {"/../secret.txt", 404, nullptr},
      {"/web/%2e%2e/secret.txt", 404, nullptr}, {"/web/..%2fsecret.txt", 404, nullptr},
      {"/v1/nothing-here", 404, nullptr},
  };
  for (const auto& c : cases) {
    const auto response = call("GET", c.path);
    EXPECT_EQ(response.status, c.status) << c.path;
    if (c.body) EXPECT_EQ(response.body, c.body) << c.path;
    if (!c.body) EXPECT_EQ(response.body.find("secret"), std::string::npos) << c.path;
  }
  // A known route with the wrong method gives 405, not 404.
  EXPECT_EQ(call("POST", "/v1/me").status, 405);
}

TEST_F(ApplicationTest, TestHooksReadCodesInjectFaultsAndMoveTheClock) {
  call("POST", "/v1/auth/email/send", json{{"email", "hook@example.com"}}.dump());
  // The mailbox hook exposes the six-character email code just sent.
  const auto mail = body_of(call("GET", "/__test/mailbox?to=hook@example.com"));
  EXPECT_EQ(mail["messages"][0]["kind"], "email_code");
  EXPECT_EQ(mail["messages"][0]["code"].get<std::string>().size(), 6u);

  // A fault with count 2 answers 503 twice, then the route works again.
  const json fault{{"path", "/v1/locale"}, {"status", 503}, {"count", 2}};
  EXPECT_EQ(call("POST", "/__test/faults", fault.dump()).status, 200);
  EXPECT_EQ(call("GET", "/v1/locale").status, 503);
  EXPECT_EQ(call("GET", "/v1/locale").status, 503);
  EXPECT_EQ(call("GET", "/v1/locale").status, 200);

  call("POST", "/__test/faults",
       json{{"path", "/v1/kt/*"}, {"drop", true}, {"delay_ms", 50}}.dump());
  const auto dropped = call("GET", "/v1/kt/head");
  EXPECT_TRUE(dropped.drop);
  EXPECT_EQ(dropped.delay.count(), 50);
  EXPECT_FALSE(call("GET", "/v1/kt/head").drop);
  // A fault whose status is 200 is refused with 400.
  EXPECT_EQ(call("POST", "/__test/faults", json{{"path", "/x"}, {"status", 200}}.dump()).status,
            400);

  const auto session = sign_up("clock");
  // Two hours on the service clock is past the access token's lifetime, so /v1/me answers 401.
  call("POST", "/__test/clock", json{{"advance_sec", 2 * 3600}}.dump());
  EXPECT_EQ(call("GET", "/v1/me", "", bearer(session)).status, 401);
}

TEST_F(ApplicationTest, MessagesThatRanOutWhileTheServiceWasDownAreDeletedAtStartUp) {
  const auto alice = sign_up("alice");
  const auto bob = sign_up("bob");
  const auto opened = call("POST", "/v1/conversations/direct",
                           json{{"user_id", bob["user"]["id"]}}.dump(), bearer(alice));
  const auto base = "/v1/conversations/" + body_of(opened)["conversation"]["id"].get<std::string>();
  // Disappearing messages are switched on at 30 seconds before the message is sent.
  ASSERT_EQ(call("POST", base + "/disappear", R"({"seconds":30})", bearer(alice)).status, 200);
  const auto sent =
      call("POST", base + "/messages", R"({"client_id":"c-1","body":"goes"})", bearer(alice));
  ASSERT_EQ(sent.status, 201) << sent.body;
  const auto id = body_of(sent)["message"]["id"].get<std::string>();

  // Stopped before the timer ran out; the message's time passes while it is down.
  app.reset();
  // Counts rows with the message's id straight from the database file on disk.
  const auto count = [&] {
    Database database(options.data_dir / "tavu.db");
    Transaction tx(database);
    auto row = tx.prepare("SELECT count(*) FROM messages WHERE id = ?1");
    row.bind(1, id);
    return row.step() ? row.integer(0) : -1;
  };
  {
    Database database(options.data_dir / "tavu.db");
    Transaction tx(database);
    // Moves the message's expiry into the past while no application is running.
    tx.prepare("UPDATE messages SET expires_at = 1 WHERE id = ?1").bind(1, id).run();
    tx.commit();
  }
  ASSERT_EQ(count(), 1);
  // Constructing the application again removes the expired row before any request is made.
  app = std::make_unique<Application>(options);
  EXPECT_EQ(count(), 0);
}

class ApplicationWithoutHooksTest : public ApplicationTest {
 protected:
  // Passes false so the application is built without test hooks.
  ApplicationWithoutHooksTest() : ApplicationTest(false) {}
};

TEST_F(ApplicationWithoutHooksTest, HasNoTestHooksAndNoDevCodes) {
  // The hook routes answer 404, as if they did not exist.
  EXPECT_EQ(call("GET", "/__test/mailbox?to=a@example.com").status, 404);
  EXPECT_EQ(call("POST", "/__test/clock", R"({"advance_sec":1})").status, 404);
  const auto sent = call("POST", "/v1/auth/email/send", json{{"email", "a@example.com"}}.dump());
  EXPECT_EQ(sent.status, 200);
  // Sending still succeeds, but the answer carries no dev_code.
  EXPECT_FALSE(body_of(sent).contains("dev_code"));
}

}  // namespace
}  // namespace tavu::service
