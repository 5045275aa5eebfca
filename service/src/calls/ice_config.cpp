/*
 * Builds the ICE configuration a client fetches: STUN addresses as given, and TURN addresses with
 * a time-limited credential. read_turn_secret loads the shared secret from a file. turn_credential
 * signs "expiry:user" with HMAC-SHA1 under that secret and base64-encodes the result.
 */
#include "calls/ice_config.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "util/encoding.h"
#include "util/visible_name.h"

namespace tavu::service::calls {

TurnCredential turn_credential(std::string_view secret, std::int64_t expires_at,
                               std::string_view user_id) {
  TurnCredential out;
  // For example, expires_at 5000 and user "u1" give the user name "5000:u1", which is also the
  // text that is signed.
  out.username = std::to_string(expires_at) + ":" + std::string(user_id);
  // EVP_MAX_MD_SIZE fits any digest; HMAC writes the real length, 20 bytes for SHA-1, into
  // mac_size.
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_size = 0;
  if (HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
           reinterpret_cast<const unsigned char*>(out.username.data()), out.username.size(), mac,
           &mac_size) == nullptr) {
    throw std::runtime_error("HMAC-SHA1 failed");
  }
  out.credential = base64_encode({mac, mac_size});
  return out;
}

std::string read_turn_secret(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the TURN secret file " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  // A file holding only what trim_blanks removes counts as empty and is refused.
  const auto secret = std::string(trim_blanks(text.str()));
  if (secret.empty())
    throw std::runtime_error("the TURN secret file " + file.string() + " is empty");
  return secret;
}

nlohmann::json ice_config_json(const IceSettings& settings, std::string_view user_id,
                               std::int64_t now) {
  auto servers = nlohmann::json::array();
  if (!settings.stun_urls.empty()) servers.push_back({{"urls", settings.stun_urls}});
  if (!settings.turn_urls.empty()) {
    // `now` is in seconds: at now 1000 with credential_seconds 3600, the credential expires at
    // 4600. With neither URL list set, ice_servers is an empty array.
    const auto expires_at = now + settings.credential_seconds;
    const auto credential = turn_credential(settings.turn_secret, expires_at, user_id);
    servers.push_back({{"urls", settings.turn_urls},
                       {"username", credential.username},
                       {"credential", credential.credential}});
  }
  return {{"ice_servers", servers},
          {"ice_transport_policy", settings.relay_only ? "relay" : "all"},
          {"ttl", settings.credential_seconds}};
}

}  // namespace tavu::service::calls
