/*
 * Tests the QR device-link flow: a new device creates a link with its identity key, a signed-in
 * account approves it with a step-up token, and the new device polls status with the link secret
 * to collect its session once. new_link, status and approve wrap the three endpoints, and
 * device_record reads the devices table directly to check what was stored. advance_clock moves the
 * service clock to expire links and step-up tokens. The fixture signs up the approver in its
 * constructor, so each test starts with one account.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "qr/link_requests.h"
#include "store/database.h"
#include "support/app_client.h"

namespace tavu::service {
namespace {

// The key the new device gives at creation; an approval must name the same key.
constexpr const char* kNewDeviceKey = "ETPrzJNnmH4+qDckPzEIPYdhFnR/qg1J+dh7CPmr0XY=";
// A different well-formed key, used to provoke a mismatch.
constexpr const char* kOtherKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

class QrLinkTest : public testing::AppClient {
 protected:
  QrLinkTest() : approver(sign_up("alice")) {}

  struct Link {
    std::string id;
    std::string secret;
  };

  Link new_link(const char* key = kNewDeviceKey) {
    const auto answer =
        call("POST", "/v1/auth/qr/new",
             {{"platform", "web"}, {"device_name", "Web Tavu"}, {"identity_pubkey", key}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    const auto body = body_of(answer);
    // Every created link is checked to report key_mode device-local-v1.
    EXPECT_EQ(body["key_mode"], "device-local-v1");
    return {body["id"], body["secret"]};
  }

  Response status(const Link& link) {
    // Status needs the link secret in the body; the id alone is refused.
    return call("POST", "/v1/auth/qr/" + link.id + "/status", {{"secret", link.secret}});
  }

  Response approve(const Link& link, const std::string& key, const std::string& step_up_token) {
    auto headers = bearer(approver);
    // An empty token leaves the header out, which the tests use for the missing step-up case.
    if (!step_up_token.empty()) headers["x-step-up-token"] = step_up_token;
    return call("POST", "/v1/auth/qr/" + link.id + "/approve",
                {{"secret", link.secret}, {"identity_pubkey", key}}, headers);
  }

  // The device record's owner and identity key, read straight from the store.
  std::pair<std::string, std::string> device_record(const std::string& device_id) {
    // Opens the store file under data/data/tavu.db, with a new Database and Transaction for each
    // call.
    Database database(data.path() / "data" / "tavu.db");
    Transaction tx(database);
    auto row = tx.prepare("SELECT user_id, identity_pubkey FROM devices WHERE id = ?1");
    row.bind(1, device_id);
    EXPECT_TRUE(row.step());
    return {row.text(0), row.text(1)};
  }

  json approver;
};

TEST_F(QrLinkTest, ApprovedLinkDeliversOneSessionBoundToTheKeyGivenAtCreation) {
  const auto link = new_link();
  // The id must be a lowercase version 4 UUID.
  EXPECT_TRUE(std::regex_match(
      link.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));

  const auto pending = status(link);
  ASSERT_EQ(pending.status, 200);
  EXPECT_EQ(body_of(pending), json({{"status", "pending"}}));

  const auto approved = approve(link, kNewDeviceKey, step_up(approver));
  ASSERT_EQ(approved.status, 200) << approved.body;

  const auto delivered = status(link);
  ASSERT_EQ(delivered.status, 200) << delivered.body;
  const auto session = body_of(delivered);
  EXPECT_EQ(session["status"], "approved");
  EXPECT_EQ(session["key_mode"], "device-local-v1");
  EXPECT_EQ(session["identity_pubkey"], kNewDeviceKey);
  // The session carries only the public key given at creation, never a private key.
  EXPECT_FALSE(session.contains("identity_priv"));
  EXPECT_EQ(session["user"]["id"], approver["user"]["id"]);
  // The session belongs to the approver's user but to a new device.
  EXPECT_NE(session["device_id"], approver["device"]["id"]);
  EXPECT_NE(session["refresh_token"], nullptr);

  const auto me = call("GET", "/v1/me", nullptr, bearer(session));
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(body_of(me)["id"], approver["user"]["id"]);
  const auto [owner, key] = device_record(session["device_id"]);
  EXPECT_EQ(owner, approver["user"]["id"]);
  EXPECT_EQ(key, kNewDeviceKey);

  // Delivered once: a second read, even with the right secret, gets nothing.
  const auto again = status(link);
  EXPECT_EQ(again.status, 410);
  EXPECT_EQ(error_code(again), "qr_used");
  // Neither a used link's status nor its error body carries an access token.
  EXPECT_EQ(body_of(again).dump().find("access_token"), std::string::npos);
}

TEST_F(QrLinkTest, ApprovalNeedsAFreshSingleUseStepUpToken) {
  const auto first = new_link();
  const auto second = new_link();

  const auto without = approve(first, kNewDeviceKey, "");
  EXPECT_EQ(without.status, 403);
  EXPECT_EQ(error_code(without), "step_up_required");
  const auto forged = approve(first, kNewDeviceKey, "not-a-token");
  EXPECT_EQ(error_code(forged), "step_up_required");
  // Refused approvals leave the link pending.
  EXPECT_EQ(body_of(status(first))["status"], "pending");

  const auto token = step_up(approver);
  ASSERT_EQ(approve(first, kNewDeviceKey, token).status, 200);
  // The token was spent on the first approval, so a second link refuses it.
  const auto reused = approve(second, kNewDeviceKey, token);
  EXPECT_EQ(reused.status, 403);
  EXPECT_EQ(error_code(reused), "step_up_required");

  // A token of another device does not coun
  const auto other = sign_up("bob");
  const auto foreign = approve(second, kNewDeviceKey, step_up(other));
  EXPECT_EQ(error_code(foreign), "step_up_required");

  const auto late = step_up(approver);
  // One second past the step-up lifetime is enough to refuse the token.
  advance_clock(Accounts::kStepUpLifetime + 1);
  EXPECT_EQ(error_code(approve(new_link(), kNewDeviceKey, late)), "step_up_required");
}

TEST_F(QrLinkTest, ApprovalRefusals) {
  struct Case {
    const char* name;
    std::function<Response(const Link&)> act;
    int status;
    const char* code;
  };
  const std::vector<Case> cases{
      {"wrong secret",
       [this](const Link& link) {
         return approve({link.id, link.secret + "x"}, kNewDeviceKey, step_up(approver));
       },
       404, "qr_not_found"},
      {"unknown id",
       [this](const Link& link) {
         return approve({"0b5a2c1e-7d4f-4a3b-9c8d-1e2f3a4b5c6d", link.secret}, kNewDeviceKey,
                        step_up(approver));
       },
       404, "qr_not_found"},
      {"other key",
       [this](const Link& link) { return approve(link, kOtherKey, step_up(approver)); }, 409,
       "qr_key_mismatch"},
      {"signed out",
       [this](const Link& link) {
         return call("POST", "/v1/auth/qr/" + link.id + "/approve",
                     {{"secret", link.secret}, {"identity_pubkey", kNewDeviceKey}});
       },
       401, "unauthorized"},
      {"no key",
       [this](const Link& link) {
         return call("POST", "/v1/auth/qr/" + link.id + "/approve", {{"secret", link.secret}},
                     bearer(approver));
       },
       400, "missing_field"},
      {"expired",
       [this](const Link& link) {
         const auto token = step_up(approver);
         // Exactly kLifetime seconds already expires the link, and the answer is qr_expired rather
         // than step_up_required.
         advance_clock(LinkRequests::kLifetime);
         return approve(link, kNewDeviceKey, token);
       },
       410, "qr_expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto link = new_link();
    const auto answer = c.act(link);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_EQ(error_code(answer), c.code);
    // Expired links are skipped because they can no longer be approved.
    if (c.status != 410) {
      // A refused approval changes nothing: the right one still works.
      EXPECT_EQ(approve(link, kNewDeviceKey, step_up(approver)).status, 200);
    }
  }
}

TEST_F(QrLinkTest, RefusedApprovalDoesNotUseUpTheStepUpToken) {
  const auto link = new_link();
  const auto token = step_up(approver);
  EXPECT_EQ(error_code(approve(link, kOtherKey, token)), "qr_key_mismatch");
  // The refusal for the wrong key did not spend the token, so the same token approves the link.
  EXPECT_EQ(approve(link, kNewDeviceKey, token).status, 200);
  const auto twice = approve(link, kNewDeviceKey, step_up(approver));
  EXPECT_EQ(twice.status, 409);
  // A second approval of the same link gets 409 qr_already_approved.
  EXPECT_EQ(error_code(twice), "qr_already_approved");
}

TEST_F(QrLinkTest, StatusRefusals) {
  const auto link = new_link();
  const auto wrong = call("POST", "/v1/auth/qr/" + link.id + "/status", {{"secret", "guess"}});
  EXPECT_EQ(wrong.status, 404);
  EXPECT_EQ(error_code(wrong), "qr_not_found");
  // A malformed id is answered 404 as well.
  EXPECT_EQ(status({"not-an-id", link.secret}).status, 404);

  // The clock counts whole wall seconds under the offset: leave room for a slow run.
  advance_clock(LinkRequests::kLifetime - 5);
  EXPECT_EQ(status(link).status, 200);
  // The last five seconds bring the offset to kLifetime, which expires the link.
  advance_clock(5);
  const auto expired = status(link);
  EXPECT_EQ(expired.status, 410);
  EXPECT_EQ(error_code(expired), "qr_expired");
}

TEST_F(QrLinkTest, NewLinkNeedsAValidDeviceKey) {
  // The bodies lack a key, give a too-short key or name an unknown platform; the code only has to
  // contain "invalid_".
  for (const auto& body :
       {json{{"platform", "web"}, {"device_name", "Web Tavu"}},
        json{{"platform", "web"}, {"device_name", "Web Tavu"}, {"identity_pubkey", "c2hvcnQ="}},
        json{{"platform", "toaster"},
             {"device_name", "Web Tavu"},
             {"identity_pubkey", kNewDeviceKey}}}) {
    SCOPED_TRACE(body.dump());
    const auto answer = call("POST", "/v1/auth/qr/new", body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_NE(error_code(answer).find("invalid_"), std::string::npos);
  }
}

TEST_F(QrLinkTest, StatusPollingIsLimitedPerLink) {
  const auto link = new_link();
  int answered = 0;
  Response last;
  // Polls at most 200 times and stops at the first answer that is not 200.
  for (int i = 0; i < 200; ++i) {
    last = status(link);
    if (last.status != 200) break;
    ++answered;
  }
  // The client polls every 1.5 s (40 a minute); that must fit with room to spare.
  EXPECT_GE(answered, 60);
  EXPECT_EQ(last.status, 429);
  // The refusal tells the client how many seconds to wait before polling again.
  EXPECT_GT(body_of(last)["error"]["retry_after"].get<int>(), 0);
  // Another link is polled on its own budge
  EXPECT_EQ(status(new_link()).status, 200);
}

}  // namespace
}  // namespace tavu::service
