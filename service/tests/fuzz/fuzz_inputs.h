#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace tavu::service::fuzz {

// A property every input must keep; breaking it is a finding, like a crash.
inline void require(bool holds) {
  if (!holds) std::abort();
}

// Binary inputs of several fields: each but the last is a 2-byte big-endian length and that
// many bytes; the last field is whatever remains. A short input reads as empty fields.
class Sections {
 public:
  explicit Sections(std::span<const std::uint8_t> data) : rest_(data) {}

  std::span<const std::uint8_t> next() {
    if (rest_.size() < 2) return take(rest_.size());
    const std::size_t size = (std::size_t{rest_[0]} << 8) | rest_[1];
    rest_ = rest_.subspan(2);
    return take(std::min(size, rest_.size()));
  }
  std::span<const std::uint8_t> rest() { return take(rest_.size()); }

 private:
  std::span<const std::uint8_t> take(std::size_t size) {
    const auto taken = rest_.first(size);
    rest_ = rest_.subspan(size);
    return taken;
  }

  std::span<const std::uint8_t> rest_;
};

// Appends one length-prefixed field in the form Sections reads.
inline void append_section(std::string& out, std::span<const std::uint8_t> field) {
  out.push_back(static_cast<char>(field.size() >> 8));
  out.push_back(static_cast<char>(field.size() & 0xFF));
  out.append(field.begin(), field.end());
}

// The WebAuthn target: the first byte picks what the rest is handed to.
enum class WebAuthnMode : std::uint8_t {
  kAuthenticatorData,  // rest: authenticator data
  kRegistration,       // clientDataJSON, then the attestation object
  kAssertion,          // public key, stored counter (4 bytes), clientDataJSON, authenticator
                       // data, then the signature
  kBase64url,          // rest: text
};
inline constexpr std::uint8_t kWebAuthnModes = 4;

// What the WebAuthn target expects; its seeds answer exactly this.
inline constexpr std::string_view kChallenge = "ZnV6ei1jaGFsbGVuZ2UtMzItYnl0ZXMtbG9uZy0";
inline constexpr std::string_view kRpId = "localhost";
inline constexpr std::string_view kOrigin = "http://localhost:8787";

}  // namespace tavu::service::fuzz
