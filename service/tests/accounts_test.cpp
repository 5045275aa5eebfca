/*
 * Exercises the Accounts service through the shared ServiceFixture, which supplies an accounts
 * object, a clock the tests can move, a mailbox and a sign_up helper. Each test drives one flow
 * end to end: token refresh and rotation, per-device logout, expiry, login, email-code
 * registration, step-up tokens, password recovery, completing credentials for a phone account, and
 * identity key updates. Failures are checked by the status and code they carry, not by message
 * text. Time-based tests move the fixture clock one second past each lifetime constant instead of
 * sleeping.
 */
#include "auth/accounts.h"

#include <gtest/gtest.h>

#include "support/service_fixture.h"

namespace tavu::service {
namespace {

using testing::ServiceFixture;

// Adds nothing to ServiceFixture; the tests use its accounts, clock, mailbox and sign_up members
// directly.
class AccountsTest : public ServiceFixture {};

TEST_F(AccountsTest, RefreshRotatesBothTokensAndRefusesTheOldRefreshToken) {
  const auto first = sign_up("alice");
  // A refresh keeps the same device and user but issues a new pair of tokens.
  auto second = accounts->refresh(first.refresh_token);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->device_id, first.device_id);
  EXPECT_EQ(second->user.username, "alice");
  EXPECT_NE(second->refresh_token, first.refresh_token);
  EXPECT_NE(second->access_token, first.access_token);

  // Reusing the spent refresh token fails with 401 and invalid_refresh_token, and the access token
  // from before the rotation stops authenticating too.
  const auto reused = accounts->refresh(first.refresh_token);
  ASSERT_FALSE(reused.ok());
  EXPECT_EQ(reused.failure().status, 401);
  EXPECT_EQ(reused.failure().code, "invalid_refresh_token");
  EXPECT_FALSE(accounts->authenticate(first.access_token).ok());

  const auto caller = accounts->authenticate(second->access_token);
  ASSERT_TRUE(caller.ok());
  EXPECT_EQ(caller->device_id, first.device_id);
  // The rotated refresh token stays usable, so only the old pair was retired.
  EXPECT_TRUE(accounts->refresh(second->refresh_token).ok());
}

TEST_F(AccountsTest, LogoutEndsOnlyThatDeviceAndIgnoresUnknownTokens) {
  const auto laptop = sign_up("bob");
  auto phone = accounts->login("bob", "correct horse", DeviceInfo{"android", "Android Tavu", {}});
  ASSERT_TRUE(phone.ok());
  EXPECT_NE(phone->device_id, laptop.device_id);

  // Logging out the laptop's refresh token must leave the phone, a separate device of the same
  // user, signed in.
  accounts->logout(laptop.refresh_token);
  // An unknown token neither fails the call nor disturbs the other sessions.
  accounts->logout("never-issued");
  EXPECT_FALSE(accounts->authenticate(laptop.access_token).ok());
  EXPECT_FALSE(accounts->refresh(laptop.refresh_token).ok());
  EXPECT_TRUE(accounts->authenticate(phone->access_token).ok());
}

TEST_F(AccountsTest, TokensExpire) {
  const auto session = sign_up("carol");
  // One second past the access lifetime the access token is refused with 401, yet the refresh
  // token still works because it has a separate lifetime.
  clock.advance(Accounts::kAccessLifetime + 1);
  EXPECT_EQ(accounts->authenticate(session.access_token).failure().status, 401);
  EXPECT_TRUE(accounts->refresh(session.refresh_token).ok());
  clock.advance(Accounts::kRefreshLifetime + 1);
  EXPECT_FALSE(accounts->refresh(session.refresh_token).ok());
}

TEST_F(AccountsTest, LoginByUsernameOrEmailAndRefusesWrongPasswords) {
  sign_up("dave");
  const DeviceInfo device{"web", "Web Tavu", {}};
  // An upper-case username and the email address both sign in, so login ignores case and accepts
  // either identifier.
  EXPECT_TRUE(accounts->login("DAVE", "correct horse", device).ok());
  EXPECT_TRUE(accounts->login("dave@example.com", "correct horse", device).ok());
  // A wrong password for an existing user, an unknown name and a one-letter name all get the same
  // 401 and invalid_credentials, so the answer does not tell which names exist.
  for (const auto* who : {"dave", "nobody", "x"}) {
    const auto refused = accounts->login(who, "wrong horse", device);
    ASSERT_FALSE(refused.ok()) << who;
    EXPECT_EQ(refused.failure().status, 401);
    EXPECT_EQ(refused.failure().code, "invalid_credentials");
  }
}

TEST_F(AccountsTest, RegistrationChecksTheCodeBeforeTellingWhatIsTaken) {
  sign_up("erin");
  const DeviceInfo device{"linux", "Linux Tavu", {}};
  struct Case {
    const char* username;
    const char* email;
    const char* taken_code;  // answer with the right code
  };
  const std::vector<Case> cases = {
      {"erin", "fresh@example.com", "username_taken"},
      {"fresh", "erin@example.com", "email_taken"},
  };
  for (const auto& c : cases) {
    auto code = accounts->send_email_code(c.email);
    ASSERT_TRUE(code.ok());
    // The wrong code always differs from the issued one: if the issued code is 000000 it uses
    // 111111, otherwise 000000.
    Registration registration{
        c.username, "correct horse", "", c.email, *code == "000000" ? "111111" : "000000", device};
    // A wrong code answers alike for taken and free names, so it reveals neither.
    EXPECT_EQ(accounts->register_account(registration).failure().code, "invalid_email_code")
        << c.username;
    // Only with the right code does the refusal name which field is taken.
    registration.email_code = *code;
    EXPECT_EQ(accounts->register_account(registration).failure().code, c.taken_code);
  }
  // The right code survived the refusal that named the taken username.
  auto code = accounts->send_email_code("other@example.com");
  Registration registration{"erin", "correct horse", "", "other@example.com", *code, device};
  EXPECT_EQ(accounts->register_account(registration).failure().code, "username_taken");
  registration.username = "erin2";
  EXPECT_TRUE(accounts->register_account(registration).ok());
  // The successful registration consumed the code, so a second attempt with it fails as
  // invalid_email_code.
  EXPECT_EQ(accounts->register_account(registration).failure().code, "invalid_email_code");
}

TEST_F(AccountsTest, FiveWrongCodesUseTheCodeUp) {
  auto code = accounts->send_email_code("frank@example.com");
  ASSERT_TRUE(code.ok());
  Registration registration{
      "frank", "correct horse", "", "frank@example.com", "", DeviceInfo{"linux", "Linux Tavu", {}}};
  const std::string wrong = *code == "000000" ? "111111" : "000000";
  // Five wrong attempts exhaust the code: afterwards even the issued code is refused.
  for (int i = 0; i < 5; ++i) {
    registration.email_code = wrong;
    EXPECT_EQ(accounts->register_account(registration).failure().code, "invalid_email_code");
  }
  registration.email_code = *code;
  EXPECT_EQ(accounts->register_account(registration).failure().code, "invalid_email_code");
}

TEST_F(AccountsTest, RegistrationValidatesFields) {
  struct Case {
    Registration registration;
    const char* code;
  };
  const DeviceInfo device{"linux", "Linux Tavu", {}};
  // Every case carries an email code of "1" that was never issued, yet must fail with 400 and the
  // field's own code, so field checks come before the code check.
  const std::vector<Case> cases = {
      {{"ab", "correct horse", "", "g@example.com", "1", device}, "invalid_username"},
      {{"has space", "correct horse", "", "g@example.com", "1", device}, "invalid_username"},
      {{"gina", "short", "", "g@example.com", "1", device}, "invalid_password"},
      {{"gina", std::string(73, 'x'), "", "g@example.com", "1", device}, "invalid_password"},
      {{"gina", "correct horse", "", "not-an-email", "1", device}, "invalid_email"},
      {{"gina", "correct horse", std::string(65, 'x'), "g@example.com", "1", device},
       "invalid_display_name"},
      {{"gina", "correct horse", "", "g@example.com", "1", {"amiga", "x", {}}}, "invalid_platform"},
      {{"gina", "correct horse", "", "g@example.com", "1", {"linux", "x", "short"}}, "invalid_key"},
  };
  for (const auto& c : cases) {
    const auto result = accounts->register_account(c.registration);
    ASSERT_FALSE(result.ok()) << c.code;
    EXPECT_EQ(result.failure().status, 400);
    EXPECT_EQ(result.failure().code, c.code);
  }
}

TEST_F(AccountsTest, StepUpTokensAreSingleUseAndBoundToTheDevice) {
  const auto session = sign_up("hank");
  const auto caller = *accounts->authenticate(session.access_token);
  EXPECT_EQ(accounts->step_up(caller, "wrong horse").failure().code, "invalid_password");

  auto token = accounts->step_up(caller, "correct horse");
  ASSERT_TRUE(token.ok());
  // Same user with a different device id: a token issued to one device is refused on another as
  // step_up_required.
  const Caller other_device{caller.user_id, "another-device"};
  EXPECT_EQ(accounts->consume_step_up(other_device, *token).failure().code, "step_up_required");
  EXPECT_TRUE(accounts->consume_step_up(caller, *token).ok());
  // The first consume used the token up, so a second one fails the same way.
  EXPECT_EQ(accounts->consume_step_up(caller, *token).failure().code, "step_up_required");

  auto late = accounts->step_up(caller, "correct horse");
  // A token left unused for one second past kStepUpLifetime is refused.
  clock.advance(Accounts::kStepUpLifetime + 1);
  EXPECT_FALSE(accounts->consume_step_up(caller, *late).ok());
}

TEST_F(AccountsTest, PasswordRecoveryResetsThePasswordAndSignsDevicesOut) {
  const auto session = sign_up("iris");
  // An unknown address still answers ok but no mail goes out, so the call does not reveal which
  // addresses have accounts.
  EXPECT_TRUE(accounts->send_recovery_code("nobody@example.com").ok());
  EXPECT_TRUE(mailbox.messages_to("nobody@example.com").empty());

  // The address is given in upper case yet the mail arrives at the lower-case one, so addresses
  // match regardless of case.
  ASSERT_TRUE(accounts->send_recovery_code("IRIS@example.com").ok());
  const auto mails = mailbox.messages_to("iris@example.com");
  ASSERT_FALSE(mails.empty());
  const auto code = mails.back().code;
  EXPECT_EQ(mails.back().kind, "recovery_code");
  EXPECT_EQ(code.size(), 32u);

  // A well-formed 32-character code that was never issued is refused as invalid_code.
  EXPECT_EQ(accounts->reset_password("iris@example.com", std::string(32, 'f'), "new password")
                .failure()
                .code,
            "invalid_code");
  // The upper-cased mailed code still resets, so codes compare without regard to case.
  std::string upper = code;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(accounts->reset_password("iris@example.com", upper, "new password").ok());
  // The reset ends the existing session and retires the old password.
  EXPECT_FALSE(accounts->authenticate(session.access_token).ok());
  const DeviceInfo device{"web", "Web Tavu", {}};
  EXPECT_FALSE(accounts->login("iris", "correct horse", device).ok());
  EXPECT_TRUE(accounts->login("iris", "new password", device).ok());
  // The reset used the code up, so it cannot reset again.
  EXPECT_FALSE(accounts->reset_password("iris@example.com", code, "other password").ok());
}

TEST_F(AccountsTest, CompletingCredentialsChecksTheCodeAndKeepsNamesUnique) {
  // A phone-only account gets a session through sign_in_device so it can act as a caller.
  const auto phone_user = accounts->phone_account("+905551234567", "");
  ASSERT_TRUE(phone_user.ok());
  const auto signed_in = accounts->sign_in_device(phone_user->id, {"web", "Web Tavu", {}});
  const auto kate = *accounts->authenticate(signed_in->access_token);
  sign_up("liam");
  auto code = accounts->send_email_code("kate.new@example.com");
  Credentials credentials{"Kate", "liam", "new password", "kate.new@example.com", *code};
  // The username belongs to liam, so the call fails username_taken even though the code for
  // kate.new is valid.
  EXPECT_EQ(accounts->set_credentials(kate, credentials).failure().code, "username_taken");
  credentials.email = "liam@example.com";
  credentials.username = "kate2";
  // The code was mailed to kate.new, so pairing it with another address fails invalid_email_code;
  // a code is bound to its address.
  EXPECT_EQ(accounts->set_credentials(kate, credentials).failure().code, "invalid_email_code");

  credentials.email = "kate.new@example.com";
  const auto user = accounts->set_credentials(kate, credentials);
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(user->username, "kate2");
  EXPECT_EQ(user->email, "kate.new@example.com");
  EXPECT_TRUE(user->credentials_set);
  EXPECT_TRUE(accounts->login("kate2", "new password", DeviceInfo{"web", "Web Tavu", {}}).ok());

  // Once set, credentials change only through the current password.
  credentials.email_code = *accounts->send_email_code("kate.new@example.com");
  // Even with a fresh valid code, a second set_credentials returns 409 credentials_already_set and
  // leaves the password unchanged, as the failed login below shows.
  credentials.password = "taken over";
  const auto again = accounts->set_credentials(kate, credentials);
  EXPECT_EQ(again.failure().status, 409);
  EXPECT_EQ(again.failure().code, "credentials_already_set");
  EXPECT_FALSE(accounts->login("kate2", "taken over", DeviceInfo{"web", "Web Tavu", {}}).ok());
}

TEST_F(AccountsTest, IdentityUpdateValidatesTheKey) {
  const auto session = sign_up("jack");
  const auto caller = *accounts->authenticate(session.access_token);
  // A four-character key is refused as invalid_key; a base64 encoding of 32 random bytes is
  // accepted.
  EXPECT_EQ(accounts->set_identity(caller, "AAAA").failure().code, "invalid_key");
  EXPECT_TRUE(accounts->set_identity(caller, base64_encode(random_bytes(32))).ok());
  // After a valid identity update this caller is no longer asked to rotate its identity.
  EXPECT_FALSE(accounts->rotate_identity(caller));
}

}  // namespace
}  // namespace tavu::service
