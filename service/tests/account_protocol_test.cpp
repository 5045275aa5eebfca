// What one stolen access token can and cannot do to an account, the sign-in limits, and where
// codes go, driven through the real tavu-service binary over HTTP on loopback.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "support/authenticator.h"
#include "support/http_json.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tavu::service::testing {
namespace {

using nlohmann::json;
using Headers = std::map<std::string, std::string>;

// Every account the helpers create is registered, and signed in, with this password unless a test
// passes another.
constexpr const char* kPassword = "correct horse";

// Registration, sign-in and phone verification all take these two fields along with their own.
json device_fields(json body) {
  body["platform"] = "linux";
  body["device_name"] = "Linux Tavu";
  return body;
}

// A file that does not exist yet reads as empty, so the waiting loop below simply tries again.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The last line of a file once it holds `lines` lines, waiting at most five seconds.
std::string wait_for_line(const std::filesystem::path& file, std::size_t lines) {
  // The codes are written outside this process, so the file is read again every 20 milliseconds
  // until it has enough lines.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::istringstream text(read_file(file));
    std::vector<std::string> found;
    for (std::string line; std::getline(text, line);) found.push_back(line);
    // `lines` counts from one: with 2, found[1], the second line, is returned.
    if (found.size() >= lines) return found[lines - 1];
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After the deadline an empty line makes the caller's checks fail instead of waiting forever.
  return "";
}

// Each test gets its own service on a fresh data folder, so accounts, limits, mail and the test
// clock never carry over.
class AccountProtocolTest : public ::testing::Test {
 protected:
  HttpAnswer send(const std::string& method, const std::string& path, const json& body = nullptr,
                  const Headers& headers = {}) {
    // A null body sends an empty request body, not the text null.
    return http_request(service->port(), method, path, body.is_null() ? "" : body.dump(), headers);
  }
  HttpAnswer post(const std::string& path, const json& body, const Headers& headers = {}) {
    return send("POST", path, body, headers);
  }

  // The code is read from dev_code in the send answer; the last test shows that field is absent
  // when codes go elsewhere.
  std::string email_code(const std::string& email) {
    const auto sent = post("/v1/auth/email/send", {{"email", email}});
    EXPECT_EQ(sent.status, 200) << sent.body;
    return parse(sent)["dev_code"].get<std::string>();
  }

  // Each username gets an address of its own and a fresh code; the parsed answer is what callers
  // pass to bearer.
  json register_user(const std::string& username) {
    const auto email = username + "@example.com";
    const auto registered =
        post("/v1/auth/register", device_fields({{"username", username},
                                                 {"password", kPassword},
                                                 {"email", email},
                                                 {"email_code", email_code(email)}}));
    EXPECT_EQ(registered.status, 201) << registered.body;
    return parse(registered);
  }

  HttpAnswer login(const std::string& name, const std::string& password = kPassword) {
    return post("/v1/auth/login", device_fields({{"username", name}, {"password", password}}));
  }

  // An account made by phone sign-in: no password, so its session is all it has.
  json phone_user(const std::string& phone) {
    const auto sent = post("/v1/auth/phone/send", {{"phone", phone}});
    EXPECT_EQ(sent.status, 200) << sent.body;
    const auto verified =
        post("/v1/auth/phone/verify",
             device_fields({{"phone", phone}, {"code", parse(sent)["dev_code"]}}));
    EXPECT_EQ(verified.status, 200) << verified.body;
    return parse(verified);
  }

  // A new step-up request is made on every call. The returned headers carry both the session's
  // bearer and the step-up token.
  Headers with_step_up(const json& session) {
    const auto answer = post("/v1/auth/step-up", {{"password", kPassword}}, bearer(session));
    EXPECT_EQ(answer.status, 200) << answer.body;
    auto headers = bearer(session);
    headers["X-Step-Up-Token"] = parse(answer)["step_up_token"].get<std::string>();
    return headers;
  }

  // Callers take back() as the newest message sent to the address.
  json mail_to(const std::string& address) {
    return parse(send("GET", "/__test/mailbox?to=" + address))["messages"];
  }

  // Clears the service's rate limits so a test can repeat requests that count against them.
  void forget_limits() { EXPECT_EQ(send("DELETE", "/__test/rate-limits").status, 200); }

  // Begins (checking the step-up token) and finishes a passkey registration.
  HttpAnswer add_passkey(const Authenticator& key, const Headers& begin_headers,
                         const Headers& finish_headers) {
    // Begin and finish take separate headers, so a test can give the begin a valid step-up while
    // trying the finish with other headers.
    const auto begin = post("/v1/auth/passkey/register/begin", json::object(), begin_headers);
    if (begin.status != 200) return begin;
    // The client data names the service's own loopback address as origin, which the origin check
    // accepts.
    const auto origin = "http://localhost:" + std::to_string(service->port());
    // The client data carries the challenge the service just issued, so the challenge check
    // passes.
    const auto client =
        Authenticator::client_data("webauthn.create", parse(begin)["challenge"], origin);
    // The finish sends the challenge id, the client data and the attestation object
    // base64url-encoded, as WebAuthn values travel.
    return post("/v1/auth/passkey/register/finish",
                {{"challenge_id", parse(begin)["challenge_id"]},
                 {"client_data_json", base64url_encode(as_bytes(client))},
                 {"attestation_object", base64url_encode(key.attestation_object({}, 0))},
                 {"name", "Laptop"}},
                finish_headers);
  }

  TempDir data;
  std::unique_ptr<ServiceProcess> service = std::make_unique<ServiceProcess>(data.path());
};

// Each path that could take over an account is tried first with the access token alone, then with
// a fresh step-up.
TEST_F(AccountProtocolTest, EachTakeoverPathIsRefusedWithTheAccessTokenAloneAndAllowedWithProof) {
  const auto alice = register_user("alice");
  // These headers carry the bearer token only, with no step-up token: what anyone holding just the
  // access token could send.
  const auto token_only = bearer(alice);
  // A backup is stored first, so that deleting it changes the backup metadata the third path
  // compares.
  ASSERT_EQ(send("PUT", "/v1/me/backup", "TBv1.sealed", token_only).status, 200);
  const Authenticator key;
  const auto state = [&](const char* path) {
    return parse(send("GET", path, nullptr, token_only));
  };
  // A counter gives each try a new address, with a code of its own.
  int changes = 0;
  const auto change_email = [&](const Headers& headers) {
    const auto address = "alice" + std::to_string(++changes) + "@example.com";
    return post("/v1/me/email", {{"email", address}, {"email_code", email_code(address)}}, headers);
  };

  struct Path {
    const char* name;
    std::function<HttpAnswer(const Headers&)> send;
    int allowed;
    const char* state;  // what must stay as it was after the refusal, when it shows anywhere
  };
  // Order matters: the lock is turned on before the path that turns it off. The finishing path
  // begins with its own step-up, so only the finish sees the headers under test.
  const std::vector<Path> paths = {
      {"turning the registration lock on",
       [&](const Headers& h) {
         return send("PUT", "/v1/me/reglock", {{"pin", "246810"}}, h);
       },
       200, "/v1/me/reglock"},
      {"turning the registration lock off",
       [&](const Headers& h) {
         return send("DELETE", "/v1/me/reglock", {{"pin", "246810"}}, h);
       },
       200, "/v1/me/reglock"},
      {"deleting the key backup",
       [&](const Headers& h) { return send("DELETE", "/v1/me/backup", nullptr, h); }, 200,
       "/v1/me/backup/meta"},
      {"changing the e-mail address", change_email, 200, "/v1/me"},
      {"beginning a passkey registration",
       [&](const Headers& h) { return post("/v1/auth/passkey/register/begin", json::object(), h); },
       200, nullptr},
      {"finishing a passkey registration",
       [&](const Headers& h) { return add_passkey(key, with_step_up(alice), h); }, 201,
       "/v1/auth/passkeys"},
  };
  for (const auto& path : paths) {
    // State is read before the refused try so the comparison shows the refusal changed nothing.
    const auto before = path.state ? state(path.state) : json();
    const auto refused = path.send(token_only);
    EXPECT_EQ(refused.status, 403) << path.name << ": " << refused.body;
    EXPECT_EQ(error_code(refused), "step_up_required") << path.name;
    if (path.state) EXPECT_EQ(state(path.state), before) << path.name;

    // A new step-up is fetched for every path instead of reusing one.
    const auto allowed = path.send(with_step_up(alice));
    EXPECT_EQ(allowed.status, path.allowed) << path.name << ": " << allowed.body;
    // On success the state must differ, which shows the action really took place.
    if (path.state) EXPECT_NE(state(path.state), before) << path.name;
  }
}

TEST_F(AccountProtocolTest, OneStepUpCoversOnePasskeyCeremony) {
  const auto alice = register_user("alice");
  // The same headers serve the begin and the finish of both ceremonies below.
  const auto confirmed = with_step_up(alice);
  const Authenticator first;
  // The beginning only checks the token, so the same one finishes the ceremony and is used up.
  ASSERT_EQ(add_passkey(first, confirmed, confirmed).status, 201);
  const Authenticator second;
  // The second ceremony fails because the first finish used the token up, and only one passkey is
  // listed afterwards.
  const auto again = add_passkey(second, confirmed, confirmed);
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(error_code(again), "step_up_required");
  EXPECT_EQ(parse(send("GET", "/v1/auth/passkeys", nullptr, bearer(alice)))["passkeys"].size(), 1u);
}

// An account that already has credentials gets 409 for any body: empty, not JSON, an empty object,
// or a full valid completion.
TEST_F(AccountProtocolTest, CompletedCredentialsAreRefusedWhateverIsSent) {
  const auto alice = register_user("alice");
  const auto full = [&] {
    return json{{"username", "mallory"},
                {"password", "taken over"},
                {"email", "alice@example.com"},
                {"email_code", email_code("alice@example.com")}}
        .dump();
  };
  for (const auto& body : {std::string(), std::string("not json"), std::string("{}"), full()}) {
    const auto answer =
        http_request(service->port(), "POST", "/v1/me/credentials", body, bearer(alice));
    EXPECT_EQ(answer.status, 409) << body;
    EXPECT_EQ(error_code(answer), "credentials_already_set") << body;
  }
  // The refused full body changed neither the username nor the password.
  EXPECT_EQ(login("mallory", "taken over").status, 401);
  EXPECT_EQ(login("alice").status, 200);

  // An account that has none completes them once.
  const auto phone = phone_user("+905551234567");
  // A phone account has no credentials yet, so its first completion succeeds and the same body
  // again is refused.
  const json completion{{"username", "paula"},
                        {"password", kPassword},
                        {"email", "paula@example.com"},
                        {"email_code", email_code("paula@example.com")}};
  EXPECT_EQ(post("/v1/me/credentials", completion, bearer(phone)).status, 200);
  EXPECT_EQ(error_code(post("/v1/me/credentials", completion, bearer(phone))),
            "credentials_already_set");
}

// Wrong proof changes nothing. The right proof keeps the session that made the change and ends
// every other session and refresh token.
TEST_F(AccountProtocolTest, PasswordChangeNeedsTheCurrentOneAndSignsOutTheOtherDevices) {
  const auto laptop = register_user("alice");
  // A second session of the same account, which the change must end.
  const auto phone = parse(login("alice"));
  struct Case {
    json body;
    int status;
    const char* code;
  };
  // Each case fails for one reason: no current password, a wrong one, or a new one refused as too
  // short.
  const std::vector<Case> refused = {
      {{{"new_password", "new password"}}, 400, "missing_field"},
      {{{"current_password", "wrong horse"}, {"new_password", "new password"}},
       403,
       "invalid_password"},
      {{{"current_password", kPassword}, {"new_password", "short"}}, 400, "invalid_password"},
  };
  for (const auto& c : refused) {
    const auto answer = post("/v1/me/password", c.body, bearer(laptop));
    EXPECT_EQ(answer.status, c.status) << c.body.dump();
    EXPECT_EQ(error_code(answer), c.code) << c.body.dump();
  }
  // The refused attempts signed out no one.
  EXPECT_EQ(send("GET", "/v1/me", nullptr, bearer(phone)).status, 200);

  const auto changed =
      post("/v1/me/password", {{"current_password", kPassword}, {"new_password", "new password"}},
           bearer(laptop));
  ASSERT_EQ(changed.status, 200) << changed.body;
  // Only the other session counts as signed out; the session making the change stays valid.
  EXPECT_EQ(parse(changed), json({{"signed_out_devices", 1}}));
  EXPECT_EQ(send("GET", "/v1/me", nullptr, bearer(laptop)).status, 200);
  EXPECT_EQ(send("GET", "/v1/me", nullptr, bearer(phone)).status, 401);
  // The other device's refresh token is revoked too, so it cannot get a new access token.
  EXPECT_EQ(post("/v1/auth/refresh", {{"refresh_token", phone["refresh_token"]}}).status, 401);
  EXPECT_EQ(login("alice").status, 401);
  EXPECT_EQ(login("alice", "new password").status, 200);
  // The account's address is told of the change by mail.
  EXPECT_EQ(mail_to("alice@example.com").back()["kind"], "password_changed");
}

TEST_F(AccountProtocolTest, EmailChangeNeedsProofAndTellsTheOldAddress) {
  const auto alice = register_user("alice");
  register_user("bob");
  struct Case {
    const char* why;
    std::string email;
    std::optional<std::string> password;
    bool right_code;
    int status;
    const char* code;
  };
  // A wrong password is refused with 403 and the other failures with 400 or 409. The right code is
  // sent except where the code is the case's subject, or the address is not one.
  const std::vector<Case> cases = {
      {"wrong password", "new@example.com", "wrong horse", true, 403, "invalid_password"},
      {"wrong code", "new@example.com", kPassword, false, 400, "invalid_email_code"},
      {"someone else's address", "bob@example.com", kPassword, true, 409, "email_taken"},
      {"not an address", "new", kPassword, false, 400, "invalid_email"},
  };
  for (const auto& c : cases) {
    // A wrong code is the literal "x", and a code is only requested when right_code is set.
    json body{{"email", c.email}, {"email_code", c.right_code ? email_code(c.email) : "x"}};
    if (c.password) body["current_password"] = *c.password;
    const auto answer = post("/v1/me/email", body, bearer(alice));
    EXPECT_EQ(answer.status, c.status) << c.why << ": " << answer.body;
    EXPECT_EQ(error_code(answer), c.code) << c.why;
  }
  // The refused changes sent the old address no notice; its newest mail is still a code.
  EXPECT_EQ(mail_to("alice@example.com").back()["kind"], "email_code");

  // The code requested for the lowercase address works for the spaced, mixed-case one, and the
  // address is stored in lower case.
  const auto changed = post("/v1/me/email",
                            {{"email", " New@Example.com"},
                             {"email_code", email_code("new@example.com")},
                             {"current_password", kPassword}},
                            bearer(alice));
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(parse(changed)["user"]["email"], "new@example.com");
  const auto notice = mail_to("alice@example.com").back();
  EXPECT_EQ(notice["kind"], "email_changed");
  // The notice to the old address carries no code.
  EXPECT_EQ(notice["code"], "");
  // Sign-in follows the address: it works with the new one and no longer with the old.
  EXPECT_EQ(login("new@example.com").status, 200);
  EXPECT_EQ(login("alice@example.com").status, 401);
}

TEST_F(AccountProtocolTest, PasswordResetNamesTheRemainingPasskeysAndItsTokenRemovesThem) {
  const auto alice = register_user("alice");
  // A second session, which the reset must end as well.
  const auto other_device = parse(login("alice"));
  const Authenticator key;
  const auto confirmed = with_step_up(alice);
  const auto added = add_passkey(key, confirmed, confirmed);
  ASSERT_EQ(added.status, 201) << added.body;
  const auto passkey = parse(added)["passkey"];

  // Requests a recovery code and resets with the newest mail's code; it is called twice in this
  // test.
  const auto reset = [&] {
    EXPECT_EQ(post("/v1/auth/password/recovery/send", {{"email", "alice@example.com"}}).status,
              200);
    return post("/v1/auth/password/recovery/reset",
                {{"email", "alice@example.com"},
                 {"code", mail_to("alice@example.com").back()["code"]},
                 {"password", "new password"}});
  };
  const auto answer = reset();
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(parse(answer)["ok"], true);
  // The answer lists the remaining passkeys exactly as registration returned them.
  EXPECT_EQ(parse(answer)["passkeys"], json::array({passkey}));
  const auto token = parse(answer)["passkey_removal_token"].get<std::string>();
  // The reset ends both sessions.
  for (const auto* session : {&alice, &other_device}) {
    EXPECT_EQ(send("GET", "/v1/me", nullptr, bearer(*session)).status, 401);
  }

  const auto remove = [&](const std::string& with, const json& ids) {
    return post("/v1/auth/password/recovery/passkeys/remove",
                {{"passkey_removal_token", with}, {"ids", ids}});
  };
  struct Case {
    std::string token;
    json ids;
    const char* code;
  };
  // A made-up token, an empty id list, a string instead of a list and a number as id are each
  // refused with 400.
  const std::vector<Case> refused = {
      {"made-up", json::array({passkey["id"]}), "invalid_passkey_removal_token"},
      {token, json::array(), "invalid_field"},
      {token, "all", "invalid_field"},
      {token, json::array({7}), "invalid_field"},
  };
  for (const auto& c : refused) {
    const auto refusal = remove(c.token, c.ids);
    EXPECT_EQ(refusal.status, 400) << c.ids.dump();
    EXPECT_EQ(error_code(refusal), c.code) << c.ids.dump();
  }
  // An id of no passkey of this account is ignored rather than refused, so one passkey counts as
  // removed.
  const auto removed = remove(token, json::array({passkey["id"], "someone-elses"}));
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(parse(removed), json({{"ok", true}, {"removed", 1}}));
  // The token serves one removal only; it is refused afterwards, even for the same id.
  EXPECT_EQ(error_code(remove(token, json::array({passkey["id"]}))),
            "invalid_passkey_removal_token");

  const auto signed_in = parse(login("alice", "new password"));
  EXPECT_EQ(parse(send("GET", "/v1/auth/passkeys", nullptr, bearer(signed_in)))["passkeys"],
            json::array());
  // Without passkeys left there is nothing to remove, and no token.
  forget_limits();
  // This is the second recovery in the test, sent after the limits were cleared. Its answer has an
  // empty passkey list and no removal token field.
  const auto second = reset();
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(parse(second), json({{"ok", true}, {"passkeys", json::array()}}));
}

TEST_F(AccountProtocolTest, RemovalTokenServesFifteenMinutes) {
  const auto alice = register_user("alice");
  const Authenticator key;
  const auto confirmed = with_step_up(alice);
  ASSERT_EQ(add_passkey(key, confirmed, confirmed).status, 201);
  post("/v1/auth/password/recovery/send", {{"email", "alice@example.com"}});
  const auto reset = post("/v1/auth/password/recovery/reset",
                          {{"email", "alice@example.com"},
                           {"code", mail_to("alice@example.com").back()["code"]},
                           {"password", "new password"}});
  const auto token = parse(reset)["passkey_removal_token"];
  // The test clock moves one second past fifteen minutes: 15 * 60 + 1 = 901 seconds.
  post("/__test/clock", {{"advance_sec", 15 * 60 + 1}});
  const auto late = post("/v1/auth/password/recovery/passkeys/remove",
                         {{"passkey_removal_token", token},
                          {"ids", json::array({base64url_encode(key.credential_id())})}});
  // An expired token gets the same code as a made-up one.
  EXPECT_EQ(error_code(late), "invalid_passkey_removal_token");
}

TEST_F(AccountProtocolTest, LoginSpellingsOfOneAccountMeetOneLimit) {
  register_user("alice");
  register_user("bob");
  // Case, surrounding blanks and the address form of the same account all count against one limit.
  const std::vector<std::string> spellings = {"alice", "ALICE", "  Alice ", "alice@example.com",
                                              "Alice@EXAMPLE.com"};
  // Ten tries in a minute per account, however it is spelled, right password or not.
  for (int i = 0; i < 10; ++i) {
    // i % 5 cycles through the five spellings, so each is used twice in the ten tries.
    const auto answer = login(spellings[i % spellings.size()], "wrong horse");
    EXPECT_EQ(answer.status, 401) << spellings[i % spellings.size()];
  }
  for (const auto& spelling : spellings) {
    // Once the limit is reached, even the right password is refused.
    const auto limited = login(spelling);
    EXPECT_EQ(limited.status, 429) << spelling;
    EXPECT_EQ(error_code(limited), "rate_limited") << spelling;
    EXPECT_GT(parse(limited)["error"]["retry_after"].get<int>(), 0) << spelling;
  }
  // Not the address's limit: another account signs in from the same one.
  EXPECT_EQ(login("bob").status, 200);
  // 61 seconds carries the clock past the one-minute window, so the account may sign in again.
  post("/__test/clock", {{"advance_sec", 61}});
  EXPECT_EQ(login("Alice").status, 200);

  // Names of no account share their limit too.
  forget_limits();
  // Ten spellings of one unknown name use up its limit; the eleventh, with blanks and mixed case,
  // is throttled.
  for (const auto* name : {"nobody", "NOBODY", " Nobody", "nobody", "noBody", "nobody", "NOBODY",
                           "nobody", "nobody", "Nobody"}) {
    EXPECT_EQ(login(name).status, 401) << name;
  }
  EXPECT_EQ(login(" NoBody ").status, 429);
}

TEST_F(AccountProtocolTest, OneAddressMeetsItsLimitBeforeAnyPasswordIsHashed) {
  register_user("alice");
  // Thirty failed sign-ins with thirty different unknown names, all from the loopback address, use
  // up that address's limit.
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(login("stranger" + std::to_string(i)).status, 401) << i;
  }
  // Even a well-formed sign-in of a real account, and even a malformed one, waits now.
  EXPECT_EQ(login("alice").status, 429);
  // A body that is not JSON also gets 429, not 400, so the address limit is checked before the
  // body is parsed.
  EXPECT_EQ(http_request(service->port(), "POST", "/v1/auth/login", "not json").status, 429);
}

TEST_F(AccountProtocolTest, RegistrationAnswersAlikeForTakenAndFreeAddresses) {
  register_user("alice");
  // The status and body are compared with dev_code masked, since every send draws a new code.
  const auto answer_shape = [](const HttpAnswer& answer) {
    auto body = parse(answer);
    if (body.contains("dev_code")) body["dev_code"] = "(code)";
    return json{{"status", answer.status}, {"body", body}};
  };
  const auto taken_send = post("/v1/auth/email/send", {{"email", "alice@example.com"}});
  const auto free_send = post("/v1/auth/email/send", {{"email", "free@example.com"}});
  // A send to a registered address must look the same as one to a free address.
  EXPECT_EQ(answer_shape(taken_send), answer_shape(free_send));

  // The code sent is always a different one: 111111 when the real code is 000000, else 000000.
  const auto wrong_code = [&](const std::string& email) {
    const auto code = parse(post("/v1/auth/email/send", {{"email", email}}))["dev_code"];
    return post("/v1/auth/register",
                device_fields({{"username", "newcomer"},
                               {"password", kPassword},
                               {"email", email},
                               {"email_code", code == "000000" ? "111111" : "000000"}}));
  };
  const auto taken = wrong_code("alice@example.com");
  EXPECT_EQ(error_code(taken), "invalid_email_code");
  // A wrong code for a taken address must answer like one for a free address, never as "address
  // taken".
  EXPECT_EQ(answer_shape(taken), answer_shape(wrong_code("free@example.com")));
}

TEST_F(AccountProtocolTest, NamesAreCheckedWherePeopleSetThem) {
  const auto bob = register_user("bob");
  const auto phone = phone_user("+905551234567");
  // Counts tries so each gets a new username, address or phone number, leaving the name as the
  // only thing that can fail.
  int made = 0;
  struct Site {
    const char* name;
    std::function<HttpAnswer(const std::string&)> set;
    const char* code;
  };
  const std::vector<Site> sites = {
      {"display name at registration",
       [&](const std::string& name) {
         const auto user = "user" + std::to_string(++made);
         const auto email = user + "@example.com";
         return post("/v1/auth/register", device_fields({{"username", user},
                                                         {"password", kPassword},
                                                         {"email", email},
                                                         {"email_code", email_code(email)},
                                                         {"display_name", name}}));
       },
       "invalid_display_name"},
      {"display name completing a phone account",
       [&](const std::string& name) {
         const auto email = "phone" + std::to_string(++made) + "@example.com";
         return post("/v1/me/credentials",
                     {{"username", "phone" + std::to_string(made)},
                      {"password", kPassword},
                      {"email", email},
                      {"email_code", email_code(email)},
                      {"display_name", name}},
                     bearer(phone));
       },
       "invalid_display_name"},
      {"display name of a new phone account",
       [&](const std::string& name) {
         // The last digit is made % 10, so the tries cycle through ten numbers.
         const auto number = "+90555000000" + std::to_string(++made % 10);
         const auto sent = post("/v1/auth/phone/send", {{"phone", number}});
         return post("/v1/auth/phone/verify", device_fields({{"phone", number},
                                                             {"code", parse(sent)["dev_code"]},
                                                             {"display_name", name}}));
       },
       "invalid_display_name"},
      {"group title",
       [&](const std::string& name) {
         // The phone account makes a group with the other account as its only member.
         return post("/v1/conversations/group",
                     {{"title", name}, {"user_ids", json::array({bob["user"]["id"]})}},
                     bearer(phone));
       },
       "invalid_title"},
      {"device name at sign-in",
       [&](const std::string& name) {
         // Sign-in takes a device name, which is checked like the other names.
         return post("/v1/auth/login", {{"username", "bob"},
                                        {"password", kPassword},
                                        {"platform", "linux"},
                                        {"device_name", name}});
       },
       "invalid_device_name"},
  };
  // One name for each kind the rule refuses: a right-to-left override, isolates around a name,
  // only invisible characters, a control character, and a trailing right-to-left mark.
  const std::vector<std::string> refused = {"inv\u202Efdp", "\u2067Bob\u2069", "\u200B\u3164",
                                            "Bob\u0007", "Bob\u200F"};
  for (const auto& site : sites) {
    for (const auto& name : refused) {
      const auto answer = site.set(name);
      EXPECT_EQ(answer.status, 400) << site.name << " " << name;
      EXPECT_EQ(error_code(answer), site.code) << site.name << " " << name;
    }
    // Limits are cleared after each site so the next one starts unthrottled.
    forget_limits();
  }
  // The phone account completes with a name of another script, and the group is made.
  EXPECT_EQ(sites[1].set("\u05d3\u05e0\u05d4 Dana").status, 200);
  // A character beyond the Basic Multilingual Plane, four bytes in UTF-8, counts as visible in a
  // group title.
  EXPECT_EQ(sites[3].set("Ekip \U0001F680").status, 201);
}

// Outside test mode codes reach the operator's choice only, never a drop in the data folder.
TEST(AccountCodesOutsideTestMode, GoOnlyWhereTheOperatorChose) {
  // The script appends one line per code to the delivered file: the recipient, a space, then the
  // code.
  TempDir dir;
  const auto script = dir.path() / "deliver";
  const auto delivered = dir.path() / "delivered";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s %s\\n' \"$TAVU_CODE_TO\" \"$TAVU_CODE\" >> "
                        << delivered << "\n";
  // owner_all lets this user, and only this user, run the script.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const auto dropped = dir.path() / "codes.jsonl";
  struct Case {
    const char* why;
    std::vector<std::string> options;
    std::function<std::string(std::size_t)> code;
  };
  // Each case reads the n-th delivered code its own way: after the first space of a command's
  // line, or from the code field of a JSON line in the drop file.
  const std::vector<Case> cases = {
      {"a command",
       {"--code-command", script.string()},
       [&](std::size_t n) {
         const auto line = wait_for_line(delivered, n);
         return line.substr(line.find(' ') + 1);
       }},
      {"a file",
       {"--code-drop", dropped.string()},
       [&](std::size_t n) {
         return json::parse(wait_for_line(dropped, n))["code"].get<std::string>();
       }},
  };
  for (const auto& c : cases) {
    TempDir data;
    // A fresh data folder and service per case, started with that case's delivery option.
    ServiceProcess service(data.path(), c.options);
    ASSERT_NE(service.port(), 0) << c.why;
    const auto sent = http_request(service.port(), "POST", "/v1/auth/email/send",
                                   json{{"email", "ada@example.com"}}.dump());
    ASSERT_EQ(sent.status, 200) << c.why;
    // The answer holds no code; it reaches only the chosen destination.
    EXPECT_FALSE(parse(sent).contains("dev_code")) << c.why;
    const auto registered = http_request(service.port(), "POST", "/v1/auth/register",
                                         device_fields({{"username", "ada"},
                                                        {"password", kPassword},
                                                        {"email", "ada@example.com"},
                                                        {"email_code", c.code(1)}})
                                             .dump());
    // Registration with the delivered code succeeds, so that code is the real one.
    EXPECT_EQ(registered.status, 201) << c.why << ": " << registered.body;
    EXPECT_EQ(http_request(service.port(), "POST", "/v1/auth/phone/send",
                           json{{"phone", "+905551234567"}}.dump())
                  .status,
              200);
    // The phone code reaches the same destination as the second entry and has six characters.
    EXPECT_EQ(c.code(2).size(), 6u) << c.why;
    // No code lands in drop files inside the data folder.
    for (const auto* drop : {"mail-drop.jsonl", "phone-drop.jsonl"}) {
      EXPECT_FALSE(std::filesystem::exists(data.path() / drop)) << c.why << " " << drop;
    }
  }
  // The drop file's permission bits must be exactly 0600: read and write for the owner only.
  struct stat info {};
  ASSERT_EQ(::stat(dropped.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
}

}  // namespace
}  // namespace tavu::service::testing

// gtest removes its own flags from argv first, so exactly one argument, the path of the service
// binary, must remain, and libsodium must start.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2 || sodium_init() < 0) {
    std::fprintf(stderr, "usage: tavu_service_account_protocol_tests PATH/TO/tavu-service\n");
    return 2;
  }
  // The binary path is given to ServiceProcess before any test runs.
  tavu::service::testing::ServiceProcess::set_binary(argv[1]);
  return RUN_ALL_TESTS();
}
