#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "auth/accounts.h"
#include "auth/caller.h"
#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

// Answer to a new link request: the QR carries both, the secret is kept only as a hash.
struct NewLink {
  std::string id;
  std::string secret;
};

// The new device's session, handed out once, for the key the device gave when it asked.
struct LinkedDevice {
  SignIn session;
  std::string identity_pubkey;
};

// QR device linking: a signed-out device asks, a signed-in device of the account approves, and
// the asking device then receives a session of its own, bound to its own identity key.
class LinkRequests {
 public:
  static constexpr std::int64_t kLifetime = 5 * 60;
  static constexpr const char* kKeyMode = "device-local-v1";

  LinkRequests(Database& database, const Clock& clock, Accounts& accounts);

  // `device.identity_pubkey` is required: the new device is bound to it.
  Result<NewLink> create(const DeviceInfo& device);
  // Nothing while the request waits; the session once, after approval; then 410 `qr_used`.
  Result<std::optional<LinkedDevice>> status(const std::string& id, const std::string& secret);
  // Checks everything approve() checks but changes nothing, so a bad code costs no step-up.
  Status check_approval(const std::string& id, const std::string& secret,
                        const std::string& identity_pubkey);
  Status approve(const Caller& approver, const std::string& id, const std::string& secret,
                 const std::string& identity_pubkey);

 private:
  Database& database_;
  const Clock& clock_;
  Accounts& accounts_;
};

}  // namespace tavu::service
