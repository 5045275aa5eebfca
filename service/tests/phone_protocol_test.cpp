// Phone sign-in, the registration lock and the Firebase stand-ins, driven through the real
// tavu-service binary over HTTP on loopback.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "support/http_json.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "util/encoding.h"

namespace tavu::service::testing {
namespace {

using nlohmann::json;

// kPhoneQuery is kPhone with '+' percent-encoded as %2B, since a bare '+' in a query string would
// read as a space.
constexpr const char* kPhone = "+905551234567";
constexpr const char* kPhoneQuery = "%2B905551234567";
// Prefix of the test-mode identity toolkit routes; the action name such as sendVerificationCode is
// appended.
constexpr const char* kToolkit = "/__test/identitytoolkit/v1/accounts:";

// Adds the device fields the sign-in routes require, with a new random 32-byte identity key each
// call. Without them verify answers missing_field.
json device(json body) {
  body["platform"] = "web";
  body["device_name"] = "Chrome";
  body["identity_pubkey"] = base64_encode(random_bytes(32));
  return body;
}

class PhoneProtocolTest : public ::testing::Test {
 protected:
  // Serialises the body and sends it over loopback to the child service process's port.
  HttpAnswer post(const std::string& target, const json& body,
                  const std::map<std::string, std::string>& headers = {}) {
    return http_request(service->port(), "POST", target, body.dump(), headers);
  }
  HttpAnswer get(const std::string& target) { return http_request(service->port(), "GET", target); }

  // Sends a code through the service and checks the test hook reads the same one.
  std::string send_code() {
    // Sends the national form "0555 123 45 67"; the reply echoes the normalised kPhone and, in
    // test mode, a dev_code.
    const auto sent =
        post("/v1/auth/phone/send", {{"phone", "0555 123 45 67"}, {"channel", "sms"}});
    EXPECT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(parse(sent)["phone"], kPhone);
    // The test hook reports the last code sent to the number and its kind.
    const auto hook = get(std::string("/__test/phone-code?phone=") + kPhoneQuery);
    EXPECT_EQ(hook.status, 200) << hook.body;
    EXPECT_EQ(parse(hook)["code"], parse(sent)["dev_code"]);
    EXPECT_EQ(parse(hook)["kind"], "sms_code");
    return parse(sent)["dev_code"].get<std::string>();
  }

  // `data` is declared before `service` so the temp dir exists before the process starts and
  // outlives it. The process sits behind a unique_ptr so a test can restart it with other flags.
  TempDir data;
  std::unique_ptr<ServiceProcess> service = std::make_unique<ServiceProcess>(data.path());
};

TEST_F(PhoneProtocolTest, ServicePathMakesTheAccountThenTheLockAsksForThePin) {
  // With no site key configured, the SMS provider is reported and voice is supported.
  const auto config = parse(get("/v1/auth/phone/recaptcha"));
  EXPECT_EQ(config,
            json({{"ok", true}, {"site_key", ""}, {"provider", "sms"}, {"voice_supported", true}}));

  const auto verified =
      post("/v1/auth/phone/verify",
           device({{"phone", kPhone}, {"code", send_code()}, {"display_name", ""}}));
  ASSERT_EQ(verified.status, 200) << verified.body;
  const auto session = parse(verified);
  // A first phone sign-in creates an account whose username starts with 'p' and whose credentials
  // are not yet set.
  EXPECT_TRUE(session["user"]["username"].get<std::string>().starts_with("p"));
  EXPECT_EQ(session["user"]["credentials_set"], false);
  EXPECT_EQ(http_request(service->port(), "GET", "/v1/me", "", bearer(session)).status, 200);

  // Calls the reglock route as the new session's user.
  const auto lock = [&](const char* method, const json& body) {
    return http_request(service->port(), method, "/v1/me/reglock", body.dump(), bearer(session));
  };
  EXPECT_EQ(parse(lock("PUT", {{"pin", "246810"}})), json({{"enabled", true}}));
  EXPECT_EQ(parse(lock("GET", json::object())), json({{"enabled", true}}));

  // "05551234567" normalises to the same number, so the lock now refuses with 403 and hands back a
  // token.
  const auto refused =
      post("/v1/auth/phone/verify", device({{"phone", "05551234567"}, {"code", send_code()}}));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(error_code(refused), "reglock");
  const auto token = parse(refused)["reglock_token"].get<std::string>();
  EXPECT_FALSE(token.empty());

  // The token stands for the already proven code, so these retries send an empty code along with
  // just the PIN.
  const auto wrong = post(
      "/v1/auth/phone/verify",
      device(
          {{"phone", kPhone}, {"code", ""}, {"reglock_pin", "135790"}, {"reglock_token", token}}));
  EXPECT_EQ(error_code(wrong), "reglock_wrong");
  const auto right = post(
      "/v1/auth/phone/verify",
      device(
          {{"phone", kPhone}, {"code", ""}, {"reglock_pin", "246810"}, {"reglock_token", token}}));
  ASSERT_EQ(right.status, 200) << right.body;
  EXPECT_EQ(parse(right)["user"]["id"], session["user"]["id"]);

  // A wrong PIN cannot turn the lock off; the right one can.
  const auto keep = lock("DELETE", {{"pin", "135790"}});
  EXPECT_EQ(keep.status, 403);
  EXPECT_EQ(error_code(keep), "reglock_wrong");
  EXPECT_EQ(parse(lock("DELETE", {{"pin", "246810"}})), json({{"enabled", false}}));
}

// Switching the provider makes the send route refuse with provider_firebase, and sign-in goes
// through the toolkit routes and then an id-token exchange.
TEST_F(PhoneProtocolTest, FirebasePathThroughTheStandIns) {
  const auto switched =
      post("/__test/phone-config",
           {{"provider", "firebase"}, {"site_key", "test-site-key"}, {"voice_supported", false}});
  ASSERT_EQ(switched.status, 200) << switched.body;
  EXPECT_EQ(parse(get("/v1/auth/phone/recaptcha")), json({{"ok", true},
                                                          {"site_key", "test-site-key"},
                                                          {"provider", "firebase"},
                                                          {"voice_supported", false}}));
  EXPECT_EQ(error_code(post("/v1/auth/phone/send", {{"phone", kPhone}})), "provider_firebase");

  // The reCAPTCHA script route serves JavaScript that defines window.grecaptcha.
  const auto script = get("/__test/recaptcha/api.js?onload=ready&render=explicit");
  EXPECT_EQ(script.status, 200);
  EXPECT_TRUE(script.headers.at("Content-Type").starts_with("text/javascript"));
  EXPECT_NE(script.body.find("window.grecaptcha"), std::string::npos);

  // A token is only minted for the configured site key; another key gets 400.
  EXPECT_EQ(post("/__test/recaptcha/token", {{"sitekey", "another-key"}}).status, 400);
  const auto captcha = parse(post("/__test/recaptcha/token", {{"sitekey", "test-site-key"}}));
  const auto send = [&](const std::string& query, const json& body) {
    return post(std::string(kToolkit) + "sendVerificationCode" + query, body);
  };
  // Toolkit errors come back as HTTP 400 with the code repeated inside the error object; the
  // lambda returns the message.
  const auto firebase_message = [](const HttpAnswer& answer) {
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(parse(answer)["error"]["code"], 400);
    return parse(answer)["error"]["message"].get<std::string>();
  };
  const json request{{"phoneNumber", kPhone}, {"recaptchaToken", captcha["token"]}};
  // Without a ?key= parameter, the request is refused before the phone number or captcha is
  // checked.
  EXPECT_EQ(firebase_message(send("", request)), "API key not valid. Please pass a valid API key.");
  EXPECT_EQ(
      firebase_message(send("?key=web-key", {{"phoneNumber", "0555"}, {"recaptchaToken", "x"}})),
      "INVALID_PHONE_NUMBER : Invalid format.");
  EXPECT_EQ(
      firebase_message(send("?key=web-key", {{"phoneNumber", kPhone}, {"recaptchaToken", "x"}})),
      "CAPTCHA_CHECK_FAILED");
  // With a valid key, number and token, the reply carries a sessionInfo naming this verification.
  const auto sent = send("?key=web-key", request);
  ASSERT_EQ(sent.status, 200) << sent.body;
  const auto session_info = parse(sent)["sessionInfo"].get<std::string>();
  // A reCAPTCHA token serves once.
  EXPECT_EQ(firebase_message(send("?key=web-key", request)), "CAPTCHA_CHECK_FAILED");

  // The sent code can be looked up by sessionInfo or by phone, and both give the same code.
  const auto by_session = parse(get("/__test/identitytoolkit/code?sessionInfo=" + session_info));
  const auto by_phone =
      parse(get(std::string("/__test/identitytoolkit/code?phone=") + kPhoneQuery));
  EXPECT_EQ(by_session["code"], by_phone["code"]);
  const auto code = by_session["code"].get<std::string>();

  const auto sign_in = [&](const std::string& typed) {
    return post(std::string(kToolkit) + "signInWithPhoneNumber?key=web-key",
                {{"sessionInfo", session_info}, {"code", typed}});
  };
  // Picks whichever of two fixed codes differs from the real one, so the attempt is sure to be
  // wrong.
  EXPECT_EQ(firebase_message(sign_in(code == "000000" ? "111111" : "000000")), "INVALID_CODE");
  const auto signed_in = sign_in(code);
  ASSERT_EQ(signed_in.status, 200) << signed_in.body;
  const auto id_token = parse(signed_in)["idToken"].get<std::string>();
  // A sessionInfo is used up by a successful sign-in.
  EXPECT_EQ(firebase_message(sign_in(code)), "INVALID_SESSION_INFO");

  const auto first = post("/v1/auth/phone/firebase", device({{"id_token", id_token}}));
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(parse(first)["user"]["credentials_set"], false);
  // Exchanging the same id token again signs into the same account instead of making a new one.
  const auto again = post("/v1/auth/phone/firebase", device({{"id_token", id_token}}));
  EXPECT_EQ(parse(again)["user"]["id"], parse(first)["user"]["id"]);

  const auto forged = post("/v1/auth/phone/firebase", device({{"id_token", "a.b.c"}}));
  EXPECT_EQ(forged.status, 401);
  EXPECT_EQ(error_code(forged), "invalid_id_token");
  // After an hour on the service clock the earlier id token is refused as expired.
  post("/__test/clock", {{"advance_sec", 3600}});
  EXPECT_EQ(error_code(post("/v1/auth/phone/firebase", device({{"id_token", id_token}}))),
            "id_token_expired");
}

TEST_F(PhoneProtocolTest, ASiteKeyOnTheServicePathAsksForAReCaptchaTokenOnce) {
  ASSERT_EQ(
      post("/__test/phone-config", {{"provider", "sms"}, {"site_key", "test-site-key"}}).status,
      200);
  // Mints a token for the configured site key.
  const auto new_token = [&] {
    return parse(post("/__test/recaptcha/token", {{"sitekey", "test-site-key"}}))["token"]
        .get<std::string>();
  };
  const auto expired = new_token();
  // The first token is used only after 121 seconds have passed on the service clock, and the table
  // expects it refused as captcha_invalid.
  post("/__test/clock", {{"advance_sec", 121}});
  const auto valid = new_token();

  struct Case {
    const char* label;
    std::optional<std::string> token;
    const char* code;  // null: accepted
  };
  // In this order the refusals would use up the number's three codes if they counted.
  const std::vector<Case> cases = {
      {"no token", std::nullopt, "captcha_required"},
      {"empty token", "", "captcha_required"},
      {"made-up token", "stand-in.made-up", "captcha_invalid"},
      {"expired token", expired, "captcha_invalid"},
      {"valid token", valid, nullptr},
      {"the same token again", valid, "captcha_invalid"},
  };
  std::string sent_code;
  // On success the hook must show the new code. On refusal it must still show the last code sent,
  // or 404 if none has gone out yet.
  for (const auto& c : cases) {
    json body{{"phone", kPhone}, {"channel", "sms"}};
    if (c.token) body["recaptcha_token"] = *c.token;
    const auto answer = post("/v1/auth/phone/send", body);
    const auto last_sent = get(std::string("/__test/phone-code?phone=") + kPhoneQuery);
    if (!c.code) {
      ASSERT_EQ(answer.status, 200) << c.label << ": " << answer.body;
      sent_code = parse(answer)["dev_code"].get<std::string>();
      EXPECT_EQ(parse(last_sent)["code"], sent_code) << c.label;
      continue;
    }
    EXPECT_EQ(answer.status, 400) << c.label << ": " << answer.body;
    EXPECT_EQ(error_code(answer), c.code) << c.label;
    // Nothing went out for a refused request.
    if (sent_code.empty()) {
      EXPECT_EQ(last_sent.status, 404) << c.label;
    } else {
      EXPECT_EQ(parse(last_sent)["code"], sent_code) << c.label;
    }
  }

  // Without a site key no token is needed, and one that comes along is not looked at.
  post("/__test/phone-config", {{"site_key", ""}});
  // Uses another number so these sends stay off kPhone's per-number code count.
  for (const auto& extra : {json::object(), json{{"recaptcha_token", "made-up"}}}) {
    auto body = extra;
    body["phone"] = "+905559876543";
    const auto answer = post("/v1/auth/phone/send", body);
    EXPECT_EQ(answer.status, 200) << extra.dump() << ": " << answer.body;
  }
}

TEST_F(PhoneProtocolTest, OutsideTestModeCodesGoOnlyToTheOperatorsDrop) {
  // The test-mode process is stopped before a new one starts on the same data directory with
  // --code-drop.
  service.reset();
  const auto drop_file = data.path() / "operator-codes.jsonl";
  service = std::make_unique<ServiceProcess>(
      data.path(), std::vector<std::string>{"--code-drop", drop_file.string()});
  const auto sent = post("/v1/auth/phone/send", {{"phone", kPhone}, {"channel", "call"}});
  ASSERT_EQ(sent.status, 200) << sent.body;
  // Outside test mode the code is not returned to the caller.
  EXPECT_FALSE(parse(sent).contains("dev_code"));
  // Codes go only to the drop file named on the command line, not to a file with another name in
  // the data directory.
  EXPECT_FALSE(std::filesystem::exists(data.path() / "phone-drop.jsonl"));

  struct stat info {};
  ASSERT_EQ(::stat(drop_file.c_str(), &info), 0);
  // The drop file is readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  std::ifstream in(drop_file);
  std::string line;
  // Each drop is one JSON line holding the recipient, kind and code.
  std::getline(in, line);
  const auto dropped = json::parse(line);
  EXPECT_EQ(dropped["to"], kPhone);
  EXPECT_EQ(dropped["kind"], "call_code");
  const auto verified =
      post("/v1/auth/phone/verify", device({{"phone", kPhone}, {"code", dropped["code"]}}));
  EXPECT_EQ(verified.status, 200) << verified.body;

  // Test hooks and toolkit routes answer 404 here, and the id-token exchange answers 503.
  EXPECT_EQ(get(std::string("/__test/phone-code?phone=") + kPhoneQuery).status, 404);
  EXPECT_EQ(post(std::string(kToolkit) + "sendVerificationCode?key=k", json::object()).status, 404);
  const auto firebase = post("/v1/auth/phone/firebase", device({{"id_token", "a.b.c"}}));
  EXPECT_EQ(firebase.status, 503);
  EXPECT_EQ(error_code(firebase), "firebase_unavailable");

  // Three codes per number in five minutes; the fourth waits.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(post("/v1/auth/phone/send", {{"phone", kPhone}}).status, 200);
  }
  const auto limited = post("/v1/auth/phone/send", {{"phone", kPhone}});
  EXPECT_EQ(limited.status, 429);
  EXPECT_GT(parse(limited)["error"]["retry_after"].get<int>(), 0);
}

TEST_F(PhoneProtocolTest, RefusesBadPhoneRequests) {
  struct Case {
    const char* target;
    json body;
    const char* code;
  };
  // A wrong code with device fields gives invalid_code, while the same body without them gives
  // missing_field.
  const std::vector<Case> cases = {
      {"/v1/auth/phone/send", {{"phone", "12345"}}, "invalid_phone"},
      {"/v1/auth/phone/send", {{"phone", kPhone}, {"channel", "fax"}}, "invalid_channel"},
      {"/v1/auth/phone/send", {{"channel", "sms"}}, "missing_field"},
      {"/v1/auth/phone/verify", device({{"phone", kPhone}, {"code", "123456"}}), "invalid_code"},
      {"/v1/auth/phone/verify", {{"phone", kPhone}, {"code", "123456"}}, "missing_field"},
      {"/v1/auth/phone/verify", device({{"phone", kPhone}, {"reglock_token", "made-up"}}),
       "invalid_reglock_token"},
      {"/v1/auth/phone/firebase", device(json::object()), "missing_field"},
  };
  for (const auto& c : cases) {
    const auto answer = post(c.target, c.body);
    EXPECT_EQ(answer.status, 400) << c.target << " " << c.body.dump();
    EXPECT_EQ(error_code(answer), c.code) << c.target << " " << c.body.dump();
  }
  // Turning voice off leaves the provider at sms and makes call requests fail with
  // voice_unsupported.
  const auto voice_off = post("/__test/phone-config", {{"voice_supported", false}});
  EXPECT_EQ(parse(voice_off)["provider"], "sms");
  EXPECT_EQ(error_code(post("/v1/auth/phone/send", {{"phone", kPhone}, {"channel", "call"}})),
            "voice_unsupported");
  // Without a bearer token the reglock route answers 401.
  EXPECT_EQ(http_request(service->port(), "GET", "/v1/me/reglock").status, 401);
}

}  // namespace
}  // namespace tavu::service::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest strips gtest flags, so exactly one argument, the service binary path, must
  // remain; sodium must also initialise, or the run stops with exit code 2.
  if (argc != 2 || sodium_init() < 0) {
    std::fprintf(stderr, "usage: tavu_service_phone_protocol_tests PATH/TO/tavu-service\n");
    return 2;
  }
  tavu::service::testing::ServiceProcess::set_binary(argv[1]);
  return RUN_ALL_TESTS();
}
