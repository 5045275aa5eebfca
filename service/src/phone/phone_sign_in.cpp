/*
 * Signs people in by phone number. send_code normalises the number, stores a fresh numeric code
 * for it under the "phone" purpose and hands it to the phone mailbox. verify proves the number
 * with that code or with a registration-lock token, while sign_in_proven takes the number as
 * already proven. Both then call finish, which gets the account for the number, applies the
 * registration lock and opens a device session.
 */
#include "phone/phone_sign_in.h"

#include "auth/codes.h"
#include "auth/secrets.h"
#include "phone/phone_number.h"

namespace tavu::service {
namespace {

constexpr const char* kPurpose = "phone";

Failure invalid_code() { return bad_request("The code is wrong or has expired.", "invalid_code"); }

}  // namespace

Failure invalid_phone() {
  return bad_request("Enter a valid phone number (for example +905xxxxxxxxx).", "invalid_phone");
}

PhoneSignIn::PhoneSignIn(Database& database, const Clock& clock, Accounts& accounts,
                         RegistrationLock& locks, Mailbox& phone_drop, const OneTimeCodes& codes)
    : database_(database),
      clock_(clock),
      accounts_(accounts),
      locks_(locks),
      phone_drop_(phone_drop),
      codes_(codes) {}

Result<SentPhoneCode> PhoneSignIn::send_code(const std::string& phone, PhoneChannel channel) {
  const auto number = normalize_phone(phone);
  if (!number) return invalid_phone();
  auto code = new_numeric_code();
  const auto now = clock_.now_seconds();
  {
    Transaction tx(database_);
    // The code is committed before it is delivered, so any delivered code can already be checked.
    codes_.store(tx, kPurpose, *number, code, now + kCodeLifetime);
    tx.commit();
  }
  phone_drop_.deliver(
      {*number, channel == PhoneChannel::kCall ? "call_code" : "sms_code", code, now});
  return SentPhoneCode{*number, std::move(code)};
}

PhoneOutcome PhoneSignIn::verify(const PhoneVerification& verification) {
  const auto number = normalize_phone(verification.phone);
  // The number and device are checked before consume runs, so a malformed request does not use up
  // a good code.
  if (!number) return {invalid_phone(), ""};
  if (auto device = accounts_.validate_device(verification.device); !device) {
    return {device.failure(), ""};
  }
  const auto& token = verification.reglock_token;
  // A non-empty lock token replaces the code check. An empty string is treated like an absent
  // token.
  if (token && !token->empty()) {
    if (!locks_.token_valid(*number, *token)) {
      return {
          bad_request("The verification has expired. Request a new code.", "invalid_reglock_token"),
          ""};
    }
  } else {
    Transaction tx(database_);
    const auto check =
        codes_.consume(tx, kPurpose, *number, verification.code, clock_.now_seconds());
    // The transaction is committed whatever the check answered, so anything consume wrote stays
    // even when the code is rejected.
    tx.commit();
    if (check != CodeCheck::kAccepted) return {invalid_code(), ""};
  }
  return finish(*number, verification.display_name, verification.reglock_pin, verification.device,
                true, token && !token->empty() ? token : std::nullopt);
}

PhoneOutcome PhoneSignIn::sign_in_proven(const std::string& phone,
                                         const std::optional<std::string>& pin,
                                         const DeviceInfo& device) {
  if (auto checked = accounts_.validate_device(device); !checked) return {checked.failure(), ""};
  // The display name is empty and hand_back_token is false, so a lock refusal on this path carries
  // an empty token.
  return finish(phone, "", pin, device, false, std::nullopt);
}

PhoneOutcome PhoneSignIn::finish(const std::string& phone, const std::string& display_name,
                                 const std::optional<std::string>& pin, const DeviceInfo& device,
                                 bool hand_back_token, const std::optional<std::string>& token) {
  auto user = accounts_.phone_account(phone, display_name);
  if (!user) return {user.failure(), ""};
  // With the lock on, a missing PIN is refused as reglock_needed and a given PIN goes to
  // check_pin. If the lock refuses, the code path returns the token it came with, or a new one
  // from issue_token.
  if (locks_.enabled(user->id)) {
    const Status refusal = pin ? locks_.check_pin(user->id, *pin) : Status(reglock_needed());
    if (!refusal) {
      std::string kept;
      if (hand_back_token) kept = token ? *token : locks_.issue_token(phone);
      return {refusal.failure(), std::move(kept)};
    }
  }
  auto session = accounts_.sign_in_device(user->id, device);
  // Lock tokens for the number are dropped only once a session exists, so after a failed sign-in a
  // held token still works.
  if (session) locks_.drop_tokens(phone);
  return {std::move(session), ""};
}

}  // namespace tavu::service
