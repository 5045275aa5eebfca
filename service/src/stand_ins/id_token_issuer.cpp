/*
 * Signs RS256 JSON Web Tokens with an RSA key made when the issuer is built. issue fills in phone
 * sign-in claims, and trust gives the verifier that key's public half under the same key id.
 */
#include "stand_ins/id_token_issuer.h"

#include <nlohmann/json.hpp>

#include "util/sha256.h"

namespace tavu::service {

// The signature covers the base64url header, a dot and the base64url claims: exactly the text
// before the final dot.
std::string sign_jwt(const KeyHandle& key, const std::string& key_id, const std::string& claims) {
  const auto header = nlohmann::json{{"alg", "RS256"}, {"kid", key_id}, {"typ", "JWT"}}.dump();
  const auto signed_part =
      base64url_encode(as_bytes(header)) + "." + base64url_encode(as_bytes(claims));
  return signed_part + "." + base64url_encode(rs256_sign(key, signed_part));
}

// Each issuer draws a new key and a key id of 40 hex characters, so tokens signed by one instance
// fail under another instance's trust.
IdTokenIssuer::IdTokenIssuer(std::string project_id)
    : project_id_(std::move(project_id)),
      key_id_(hex_encode(random_bytes(20))),
      key_(new_rsa_key()) {}

std::string IdTokenIssuer::issue(const std::string& phone, std::int64_t now) const {
  // One stable user id per number, as Firebase keeps one per phone account.
  const auto digest = sha256(as_bytes(project_id_ + "|" + phone));
  // The same project and phone always give the same id; 21 bytes encode to 28 characters with no
  // padding.
  const auto uid = base64url_encode(std::span(digest).first(21));
  const nlohmann::json claims{
      {"iss", firebase_issuer(project_id_)},
      {"aud", project_id_},
      {"auth_time", now},
      {"user_id", uid},
      {"sub", uid},
      {"iat", now},
      {"exp", now + kLifetime},
      {"phone_number", phone},
      {"firebase", {{"identities", {{"phone", {phone}}}}, {"sign_in_provider", "phone"}}}};
  return sign_jwt(key_, key_id_, claims.dump());
}

FirebaseTrust IdTokenIssuer::trust() const {
  // Only the public half leaves the issuer, through the same loader key files use.
  const auto keys = nlohmann::json{{key_id_, public_key_pem(key_)}}.dump();
  return FirebaseTrust{project_id_, parse_public_keys(keys)};
}

}  // namespace tavu::service
