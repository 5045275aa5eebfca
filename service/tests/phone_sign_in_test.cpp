/*
 * Tests phone sign-in directly on PhoneSignIn and RegistrationLock, without HTTP, along with the
 * phone-number normaliser. The fixture builds both on ServiceFixture's database, clock, accounts
 * and password store, and a Mailbox records every code sent. Helpers send a code for a
 * national-form number and verify it with an optional PIN and lock token, then reduce the outcome
 * to "ok" or its failure code so table cases can compare strings. The tests cover first-use
 * account creation, code expiry and wrong-try limits, lock tokens bound to a number and a
 * lifetime, the token-less proven path, and PIN-guarded lock changes.
 */
#include "phone/phone_sign_in.h"

#include <gtest/gtest.h>

#include "phone/phone_number.h"
#include "reglock/registration_lock.h"
#include "support/service_fixture.h"

namespace tavu::service::testing {
namespace {

TEST(PhoneNumber, NormalisesLikeTheSignInScreen) {
  struct Case {
    std::string typed;
    std::optional<std::string> stored;
  };
  // National forms (leading 0, 0090, 90 or no prefix) become +90 numbers, and spaces, brackets,
  // dashes and inner '+' signs are dropped. Too few or too many digits, letters, empty input and a
  // long space-padded entry give nullopt.
  const std::vector<Case> cases = {
      {"05551234567", "+905551234567"},
      {"00905551234567", "+905551234567"},
      {"5551234567", "+905551234567"},
      {"905551234567", "+905551234567"},
      {"+90 (555) 123-45-67", "+905551234567"},
      {"+1 415 555 2671", "+14155552671"},
      {"555+123+4567", "+905551234567"},
      {"+4915123456789", "+4915123456789"},
      {"123456789", std::nullopt},
      {"+123456", std::nullopt},
      {"00123456", std::nullopt},
      {"+1234567890123456", std::nullopt},
      {"", std::nullopt},
      {"phone", std::nullopt},
      {"+90555123456" + std::string(60, ' '), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_phone(c.typed), c.stored) << c.typed;
}

class PhoneSignInTest : public ServiceFixture {
 protected:
  static constexpr const char* kPhone = "+905551234567";

  // Members are built in declaration order, so drop and locks exist before phone takes references
  // to them.
  PhoneSignInTest()
      : locks(*database, clock, passwords),
        phone(*database, clock, *accounts, locks, drop, codes) {}

  std::string send() {
    auto sent = phone.send_code("0555 123 45 67", PhoneChannel::kSms);
    EXPECT_TRUE(sent.ok());
    EXPECT_EQ(sent->phone, kPhone);
    return sent->code;
  }

  // Defaults to kPhone and a fixed Linux device; an empty code with a PIN and token uses the
  // lock-token path.
  PhoneOutcome verify(const std::string& code, std::optional<std::string> pin = std::nullopt,
                      std::optional<std::string> token = std::nullopt,
                      const std::string& number = kPhone) {
    return phone.verify(PhoneVerification{number, code, "", std::move(pin), std::move(token),
                                          DeviceInfo{"linux", "Linux Tavu", std::nullopt}});
  }

  // Reduces an outcome to "ok" or its failure code so table cases can compare plain strings.
  static std::string code_of(const PhoneOutcome& outcome) {
    return outcome.session ? "ok" : outcome.session.failure().code;
  }

  static std::string other_code(const std::string& code) {
    return code == "000000" ? "111111" : "000000";
  }

  // The first sign-in creates the account, and the lock is then enabled with no old PIN, as a lock
  // being turned on for the first time needs none.
  User lock_account(const std::string& pin) {
    auto first = verify(send());
    EXPECT_TRUE(first.session.ok());
    EXPECT_TRUE(locks.enable(first.session->user.id, pin, std::nullopt).ok());
    return first.session->user;
  }

  Mailbox drop;
  RegistrationLock locks;
  PhoneSignIn phone;
};

TEST_F(PhoneSignInTest, FirstUseMakesAnAccountAndLaterUseSignsIntoIt) {
  const auto code = send();
  ASSERT_EQ(drop.messages_to(kPhone).size(), 1u);
  EXPECT_EQ(drop.messages_to(kPhone).back().code, code);
  EXPECT_EQ(drop.messages_to(kPhone).back().kind, "sms_code");

  auto first = verify(code);
  ASSERT_TRUE(first.session.ok()) << first.session.failure().message;
  const auto& user = first.session->user;
  EXPECT_EQ(user.username.front(), 'p');
  EXPECT_FALSE(user.credentials_set);
  // A phone account is created with "Tavu" as its display name and no email.
  EXPECT_EQ(user.display_name, "Tavu");
  EXPECT_FALSE(user.email.has_value());

  auto second = verify(send());
  ASSERT_TRUE(second.session.ok());
  EXPECT_EQ(second.session->user.id, user.id);
  // Each sign-in gets a new device id.
  EXPECT_NE(second.session->device_id, first.session->device_id);
  // A phone account has no password yet, so its username alone opens nothing.
  EXPECT_FALSE(accounts->login(user.username, "", DeviceInfo{"linux", "Linux Tavu", {}}).ok());
}

TEST_F(PhoneSignInTest, CodesExpireAndSurviveOnlyFourWrongTries) {
  struct Case {
    const char* name;
    int wrong_tries;
    std::int64_t wait;
    bool accepted;
  };
  // Codes live for kCodeLifetime: they are accepted one second before it and refused at exactly
  // it. Four wrong tries leave the code usable; the fifth kills it.
  const std::vector<Case> cases = {
      {"fresh", 0, 0, true},
      {"just before expiry", 0, PhoneSignIn::kCodeLifetime - 1, true},
      {"at expiry", 0, PhoneSignIn::kCodeLifetime, false},
      {"four wrong tries", 4, 0, true},
      {"five wrong tries", 5, 0, false},
  };
  for (const auto& c : cases) {
    const auto code = send();
    for (int i = 0; i < c.wrong_tries; ++i) {
      EXPECT_EQ(code_of(verify(other_code(code))), "invalid_code") << c.name;
    }
    clock.advance(c.wait);
    EXPECT_EQ(code_of(verify(code)), c.accepted ? "ok" : "invalid_code") << c.name;
    // A used code is gone.
    EXPECT_EQ(code_of(verify(code)), "invalid_code") << c.name;
  }
  // Sending again replaces the earlier code, so the first one stops working.
  const auto replaced = send();
  send();
  EXPECT_EQ(code_of(verify(replaced)), "invalid_code");
}

TEST_F(PhoneSignInTest, RegistrationLockTokenCarriesThePinWithoutASecondCode) {
  lock_account("246810");
  auto locked = verify(send());
  EXPECT_EQ(code_of(locked), "reglock");
  ASSERT_FALSE(locked.reglock_token.empty());
  const auto token = locked.reglock_token;

  // A wrong PIN keeps the same token; the right one then signs in with no code at all.
  auto wrong = verify("", "135790", token);
  EXPECT_EQ(code_of(wrong), "reglock_wrong");
  // A wrong PIN hands back the same token, so the user can retry without a new code.
  EXPECT_EQ(wrong.reglock_token, token);
  EXPECT_EQ(code_of(verify("", "246810", token)), "ok");
  // Signing in used the token up.
  EXPECT_EQ(code_of(verify("", "246810", token)), "invalid_reglock_token");
}

TEST_F(PhoneSignInTest, RegistrationLockTokensAreBoundToTheNumberAndExpire) {
  lock_account("246810");
  struct Case {
    const char* name;
    std::string number;
    std::int64_t wait;
    const char* outcome;
  };
  // A token only works for the number that earned it and dies at exactly kTokenLifetime; one
  // second earlier it still signs in.
  const std::vector<Case> cases = {
      {"another number", "+905559876543", 0, "invalid_reglock_token"},
      {"expired", kPhone, RegistrationLock::kTokenLifetime, "invalid_reglock_token"},
      {"in time", kPhone, RegistrationLock::kTokenLifetime - 1, "ok"},
  };
  for (const auto& c : cases) {
    const auto token = verify(send()).reglock_token;
    ASSERT_FALSE(token.empty()) << c.name;
    clock.advance(c.wait);
    EXPECT_EQ(code_of(verify("", "246810", token, c.number)), c.outcome) << c.name;
  }
  EXPECT_EQ(code_of(verify("", "246810", "made-up")), "invalid_reglock_token");
}

TEST_F(PhoneSignInTest, AWrongPinWithACodeStillHandsBackAToken) {
  lock_account("246810");
  // A right code with a wrong PIN still yields a token, so the retry needs only the PIN.
  auto wrong = verify(send(), "000000");
  EXPECT_EQ(code_of(wrong), "reglock_wrong");
  ASSERT_FALSE(wrong.reglock_token.empty());
  EXPECT_EQ(code_of(verify("", "246810", wrong.reglock_token)), "ok");
}

TEST_F(PhoneSignInTest, AProvenNumberPassesTheSameLockWithoutTokens) {
  const auto user = lock_account("246810");
  const DeviceInfo device{"web", "Chrome", std::nullopt};
  // For an already proven number the lock is checked directly: no PIN gives reglock without a
  // token, and a wrong PIN gives reglock_wrong.
  auto needed = phone.sign_in_proven(kPhone, std::nullopt, device);
  EXPECT_EQ(code_of(needed), "reglock");
  EXPECT_TRUE(needed.reglock_token.empty());
  EXPECT_EQ(code_of(phone.sign_in_proven(kPhone, "000000", device)), "reglock_wrong");
  auto signed_in = phone.sign_in_proven(kPhone, "246810", device);
  ASSERT_TRUE(signed_in.session.ok());
  EXPECT_EQ(signed_in.session->user.id, user.id);
}

TEST_F(PhoneSignInTest, LockSettingsNeedThePinToChange) {
  const auto user = verify(send()).session->user;
  struct Case {
    const char* name;
    std::function<Status()> change;
    const char* outcome;
    bool enabled_after;
  };
  // The cases run in order on one account and share lock state. Replacing or disabling the PIN
  // needs the current PIN, so after replacement the old PIN is wrong. A 5-digit PIN is refused as
  // invalid_pin.
  const std::vector<Case> cases = {
      {"too short", [&] { return locks.enable(user.id, "12345", std::nullopt); }, "invalid_pin",
       false},
      {"turn on", [&] { return locks.enable(user.id, "246810", std::nullopt); }, "ok", true},
      {"replace without the PIN", [&] { return locks.enable(user.id, "999999", std::nullopt); },
       "reglock_enabled", true},
      {"replace with a wrong PIN", [&] { return locks.enable(user.id, "999999", "111111"); },
       "reglock_wrong", true},
      {"replace with the PIN", [&] { return locks.enable(user.id, "999999", "246810"); }, "ok",
       true},
      {"turn off with the old PIN", [&] { return locks.disable(user.id, "246810"); },
       "reglock_wrong", true},
      {"turn off with the PIN", [&] { return locks.disable(user.id, "999999"); }, "ok", false},
  };
  for (const auto& c : cases) {
    const auto result = c.change();
    EXPECT_EQ(result.ok() ? "ok" : result.failure().code, c.outcome) << c.name;
    EXPECT_EQ(locks.enabled(user.id), c.enabled_after) << c.name;
  }
}

}  // namespace
}  // namespace tavu::service::testing
