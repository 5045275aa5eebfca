#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "auth/accounts.h"
#include "auth/caller.h"
#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

struct PasskeySettings {
  std::string rp_id;  // empty: passkeys are off
  std::string rp_name = "Tavu";
  std::set<std::string> origins;
};

// Off without a relying party id, except in test mode, where the page is served from
// "localhost" (browsers refuse IP addresses as relying parties).
PasskeySettings passkey_settings(const std::string& rp_id, const std::vector<std::string>& origins,
                                 bool test_mode);

struct PasskeyRecord {
  std::string id;  // the credential id, base64url
  std::string name;
  std::int64_t created_at = 0;
};

struct RegistrationChallenge {
  std::string challenge_id;
  std::string challenge;
  std::string user_handle;
  User user;
  std::vector<std::string> exclude;
};

struct LoginChallenge {
  std::string challenge_id;
  std::string challenge;
};

// The fields of the finishing requests, base64url as the browser made them.
struct RegistrationAnswer {
  std::string challenge_id;
  std::string client_data_json;
  std::string attestation_object;
  std::string name;
};

struct Assertion {
  std::string challenge_id;
  std::string id;
  std::string client_data_json;
  std::string authenticator_data;
  std::string signature;
  std::string user_handle;
};

// Passkeys of accounts: registration and sign-in ceremonies with one-time challenges, and the
// account's list. Each account gets a random WebAuthn user handle, never its user id.
class Passkeys {
 public:
  static constexpr std::int64_t kChallengeLifetime = 5 * 60;
  static constexpr std::int64_t kRemovalTokenLifetime = 15 * 60;
  static constexpr std::size_t kMaxRemovals = 100;

  Passkeys(Database& database, const Clock& clock, Accounts& accounts, PasskeySettings settings);

  [[nodiscard]] bool enabled() const { return !settings_.rp_id.empty(); }
  [[nodiscard]] const std::string& rp_id() const { return settings_.rp_id; }
  [[nodiscard]] const std::string& rp_name() const { return settings_.rp_name; }
  // The service's own origins, known once it listens (the page a test run signs in from).
  void allow_own_origin(const std::string& host, unsigned short port);

  Result<RegistrationChallenge> begin_registration(const Caller& caller);
  Result<PasskeyRecord> finish_registration(const Caller& caller, const RegistrationAnswer& answer);
  Result<LoginChallenge> begin_login();
  Result<SignIn> finish_login(const Assertion& assertion, const DeviceInfo& device);

  std::vector<PasskeyRecord> list(const std::string& user_id);
  Status remove(const Caller& caller, const std::string& id);

  // After a password reset, the signed-out owner may remove passkeys a thief could have added:
  // a single-use token for that, replacing the account's earlier one.
  std::string issue_removal_token(const std::string& user_id);
  // Removes those of `ids` that belong to the token's account and uses the token up; returns
  // how many were removed.
  Result<int> remove_with_token(const std::string& token, const std::vector<std::string>& ids);

 private:
  Status check_enabled() const;
  Result<LoginChallenge> new_challenge(const std::string& purpose, const std::string& user_id);
  Result<std::string> take_challenge(const std::string& id, const std::string& purpose,
                                     const std::string& user_id);
  [[nodiscard]] std::set<std::string> origins() const;

  Database& database_;
  const Clock& clock_;
  Accounts& accounts_;
  PasskeySettings settings_;  // origins only under origins_mutex_
  mutable std::mutex origins_mutex_;
};

}  // namespace tavu::service
