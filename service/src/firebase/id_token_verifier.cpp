/*
 * Verifies a Firebase ID token of the form header.payload.signature. The token is split on exactly
 * two dots, and the first two parts are decoded as base64url JSON objects. The RS256 signature is
 * checked with the trusted key named by "kid". Then issuer, audience, times and subject are
 * checked. The phone_number claim is returned only when it is already in normalized form. Each
 * failure maps to a 401 with its own code.
 */
#include "firebase/id_token_verifier.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "phone/phone_number.h"
#include "util/encoding.h"

namespace tavu::service {
namespace {

// Tokens above 8 KiB are refused before any decoding.
constexpr std::size_t kMaxToken = 8192;

Failure malformed() { return {401, "invalid_id_token", "The ID token is not valid."}; }

std::optional<nlohmann::json> json_part(std::string_view text) {
  const auto bytes = base64url_decode(text);
  if (!bytes) return std::nullopt;
  // Parsing runs with exceptions off, so bad JSON gives a discarded value that `is_object`
  // rejects, as it does arrays and strings.
  auto document = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (!document.is_object()) return std::nullopt;
  return document;
}

std::optional<std::int64_t> time_claim(const nlohmann::json& claims, const char* name) {
  const auto found = claims.find(name);
  if (found == claims.end() || !found->is_number()) return std::nullopt;
  return found->get<std::int64_t>();
}

std::string text_claim(const nlohmann::json& claims, const char* name) {
  const auto found = claims.find(name);
  // A missing or non-string claim reads as "", so the string checks below treat it as absent.
  return found != claims.end() && found->is_string() ? found->get<std::string>() : "";
}

}  // namespace

std::string firebase_issuer(const std::string& project_id) {
  return "https://securetoken.google.com/" + project_id;
}

Result<std::string> IdTokenVerifier::verify(std::string_view token, std::int64_t now) const {
  if (token.size() > kMaxToken) return malformed();
  const auto first = token.find('.');
  // If there is no first dot, second stays npos and the check below refuses the token.
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  // Exactly two dots are required: "a.b.c" passes, while "a.b" and "a.b.c.d" fail.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return malformed();
  }
  const auto header = json_part(token.substr(0, first));
  const auto claims = json_part(token.substr(first + 1, second - first - 1));
  const auto signature = base64url_decode(token.substr(second + 1));
  if (!header || !claims || !signature) return malformed();

  // Only RS256 with a key we hold: "none" and other algorithms never get near a key.
  if (text_claim(*header, "alg") != "RS256") return malformed();
  // The signed part is the raw text before the second dot, that is header and payload as sent, not
  // the decoded JSON.
  const auto key = trust_.keys.find(text_claim(*header, "kid"));
  if (key == trust_.keys.end() || !rs256_verify(key->second, token.substr(0, second), *signature)) {
    return Failure{401, "invalid_id_token", "The ID token's signature does not verify."};
  }

  if (text_claim(*claims, "iss") != firebase_issuer(trust_.project_id) ||
      text_claim(*claims, "aud") != trust_.project_id) {
    return Failure{401, "id_token_wrong_project", "The ID token is for another project."};
  }
  const auto expires = time_claim(*claims, "exp");
  const auto issued = time_claim(*claims, "iat");
  // With now 1000, an iat of 1300 passes and 1301 fails. A missing exp or iat is malformed.
  if (!expires || !issued || *issued > now + kClockSkew) return malformed();
  // An exp equal to now already counts as expired.
  if (*expires <= now) return Failure{401, "id_token_expired", "The ID token has expired."};
  const auto subject = text_claim(*claims, "sub");
  if (subject.empty() || subject.size() > 128) return malformed();

  const auto phone = text_claim(*claims, "phone_number");
  const auto number = normalize_phone(phone);
  // The claim must equal its own normalized form, so a number in another spelling is refused
  // rather than rewritten.
  if (phone.empty() || !number || *number != phone) {
    return Failure{401, "id_token_no_phone", "The ID token proves no phone number."};
  }
  return *number;
}

}  // namespace tavu::service
