/*
 * Signs and checks download tickets. sign computes a libsodium HMAC-SHA256 over the media id and
 * the expiry, joined by a newline, and encodes it as base64url. valid parses the expiry, rejects
 * one not later than now, decodes the signature and verifies it over the same text. The key is
 * loaded or created once in the constructor and shared by both methods.
 */
#include "media/media_tickets.h"

#include <sodium.h>

#include <charconv>

#include "util/secret_file.h"

namespace tavu::service {
namespace {

// sign and valid must build byte-identical text for the MAC to match; id "m1" expiring at 1700
// gives "m1\n1700".
std::string signed_text(const std::string& media_id, std::int64_t expires) {
  return media_id + "\n" + std::to_string(expires);
}

}  // namespace

MediaTickets::MediaTickets(const std::filesystem::path& key_file)
    : key_(load_or_make_secret(key_file, crypto_auth_hmacsha256_KEYBYTES)) {}

std::string MediaTickets::sign(const std::string& media_id, std::int64_t expires) const {
  const auto text = signed_text(media_id, expires);
  std::uint8_t mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                         key_.data());
  return base64url_encode(mac);
}

bool MediaTickets::valid(const std::string& media_id, const std::string& expires,
                         const std::string& signature, std::int64_t now) const {
  std::int64_t at = 0;
  const auto [end, error] = std::from_chars(expires.data(), expires.data() + expires.size(), at);
  // The whole string must be a number, so "1700x" stops early and fails the end check; an expiry
  // equal to now already counts as expired.
  if (error != std::errc() || end != expires.data() + expires.size() || at <= now) return false;
  const auto mac = base64url_decode(signature);
  if (!mac || mac->size() != crypto_auth_hmacsha256_BYTES) return false;
  const auto text = signed_text(media_id, at);
  return crypto_auth_hmacsha256_verify(mac->data(),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       text.size(), key_.data()) == 0;
}

}  // namespace tavu::service
