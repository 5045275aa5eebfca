#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "firebase/signing_key.h"
#include "util/result.h"

namespace tavu::service {

// Whose ID tokens are accepted: the Firebase project (the audience; the issuer is
// "https://securetoken.google.com/" + project) and the issuer's keys by key id.
struct FirebaseTrust {
  std::string project_id;
  std::map<std::string, KeyHandle> keys;
};

// Checks a Firebase ID token (an RS256 JWT) and answers the phone number it proves.
class IdTokenVerifier {
 public:
  // Tokens issued a little in the future are allowed for clock drift.
  static constexpr std::int64_t kClockSkew = 5 * 60;

  explicit IdTokenVerifier(FirebaseTrust trust) : trust_(std::move(trust)) {}

  [[nodiscard]] bool configured() const { return !trust_.keys.empty(); }
  Result<std::string> verify(std::string_view token, std::int64_t now) const;

 private:
  FirebaseTrust trust_;
};

std::string firebase_issuer(const std::string& project_id);

}  // namespace tavu::service
