/*
 * Normalises user-typed names and addresses into their stored forms, and checks passwords,
 * platforms and base64 keys, giving nothing or false for input it will not accept.
 */
#include "auth/validation.h"

#include <algorithm>
#include <array>

#include "util/encoding.h"
#include "util/visible_name.h"

namespace tavu::service {
namespace {

constexpr std::size_t kMaxNameLength = 64;

// Only ASCII A to Z are folded; other bytes, including UTF-8, pass through unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; });
  return out;
}

bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

std::optional<std::string> normalize_username(std::string_view text) {
  auto name = lower(trim_blanks(text));
  const bool allowed = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  });
  // Example: " Alice.B " trims and lowers to "alice.b", seven allowed characters that neither
  // start nor end with a dot, so it is accepted; ".ab" is refused.
  if (!allowed || name.size() < 3 || name.size() > 32 || name.front() == '.' ||
      name.back() == '.') {
    return std::nullopt;
  }
  return name;
}

std::optional<LoginName> normalize_login_name(std::string_view typed) {
  // Any "@" sends the input to the e-mail rules, so a username is never looked up by such a
  // string.
  const bool by_email = typed.find('@') != std::string_view::npos;
  auto key = by_email ? normalize_email(typed) : normalize_username(typed);
  if (!key) return std::nullopt;
  return LoginName{by_email, std::move(*key)};
}

std::optional<std::string> normalize_email(std::string_view text) {
  auto email = lower(trim_blanks(text));
  const auto at = email.find('@');
  if (email.size() > 254 || at == std::string::npos || at == 0 ||
      email.find('@', at + 1) != std::string::npos || has_control(email) ||
      email.find(' ') != std::string::npos) {
    return std::nullopt;
  }
  const auto dot = email.find('.', at + 2);
  if (dot == std::string::npos || dot + 1 == email.size()) return std::nullopt;
  return email;
}

std::optional<std::string> normalize_display_name(std::string_view text) {
  return visible_name(text, kMaxNameLength);
}

std::optional<std::string> normalize_device_name(std::string_view text) {
  return visible_name(text, kMaxNameLength);
}

bool valid_password(std::string_view password) {
  // The bounds are counted in bytes, not characters.
  return password.size() >= 8 && password.size() <= 72;
}

bool valid_platform(std::string_view platform) {
  static constexpr std::array<std::string_view, 7> kPlatforms = {
      "windows", "macos", "linux", "ios", "android", "web", "web-admin"};
  return std::find(kPlatforms.begin(), kPlatforms.end(), platform) != kPlatforms.end();
}

bool valid_key(std::string_view base64, std::size_t size) {
  // A string that does not decode counts as invalid, and so does one of any other byte count.
  const auto bytes = base64_decode(base64);
  return bytes && bytes->size() == size;
}

}  // namespace tavu::service
