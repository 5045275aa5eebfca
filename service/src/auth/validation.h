#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavu::service {

// Each returns the stored form, or nothing when the input is not acceptable.
std::optional<std::string> normalize_username(std::string_view text);

// What a typed sign-in name is looked up by: a normalised address when it holds "@", else a
// normalised username. Both normal forms never collide (usernames hold no "@").
struct LoginName {
  bool by_email = false;
  std::string key;
};
std::optional<LoginName> normalize_login_name(std::string_view typed);
std::optional<std::string> normalize_email(std::string_view text);
std::optional<std::string> normalize_display_name(std::string_view text);
std::optional<std::string> normalize_device_name(std::string_view text);

[[nodiscard]] bool valid_password(std::string_view password);
[[nodiscard]] bool valid_platform(std::string_view platform);
// Standard base64 of exactly `size` bytes.
[[nodiscard]] bool valid_key(std::string_view base64, std::size_t size);

}  // namespace tavu::service
