#pragma once

#include <cstdint>
#include <string>

#include "firebase/id_token_verifier.h"
#include "firebase/signing_key.h"

namespace tavu::service {

// Test mode's stand-in for Firebase's token issuer: an RSA key made at start signs ID tokens
// of the same form, and the service's verifier trusts exactly this key.
class IdTokenIssuer {
 public:
  static constexpr std::int64_t kLifetime = 60 * 60;

  explicit IdTokenIssuer(std::string project_id);

  [[nodiscard]] std::string issue(const std::string& phone, std::int64_t now) const;
  [[nodiscard]] FirebaseTrust trust() const;
  [[nodiscard]] const std::string& project_id() const { return project_id_; }

 private:
  std::string project_id_;
  std::string key_id_;
  KeyHandle key_;
};

// Signs any claims with `key` under `key_id`; the issuer and the tests build tokens with it.
std::string sign_jwt(const KeyHandle& key, const std::string& key_id, const std::string& claims);

}  // namespace tavu::service
