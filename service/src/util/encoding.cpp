/*
 * Converts bytes to and from base64, unpadded base64url and hex through libsodium, and draws
 * random bytes; the decoders return nothing for malformed text rather than throwing.
 */
#include "util/encoding.h"

#include <sodium.h>

#include <algorithm>

namespace tavu::service {
namespace {

std::string encode(std::span<const std::uint8_t> data, int variant) {
  std::string out(sodium_base64_encoded_len(data.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), data.data(), data.size(), variant);
  out.resize(out.size() - 1);  // drop the terminating NUL
  return out;
}

// libsodium 1.0.18 reads every byte from 0x80 up as the alphabet's last letter, which would give
// one value many spellings: only ASCII text is decoded.
std::optional<Bytes> decode(std::string_view text, int variant) {
  if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return std::nullopt;
  }
  // Room for each full group of four characters plus one partial group: 6 characters give 6 / 4 *
  // 3 + 3 = 6 bytes, more than the 4 they can encode.
  Bytes out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // libsodium stops at the first character it cannot use and reports where through end; requiring
  // end to reach the text's end rejects trailing junk as well as bad input.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        variant) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> data) {
  return encode(data, sodium_base64_VARIANT_ORIGINAL);
}

std::string base64url_encode(std::span<const std::uint8_t> data) {
  return encode(data, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::optional<Bytes> base64_decode(std::string_view text) {
  return decode(text, sodium_base64_VARIANT_ORIGINAL);
}

std::optional<Bytes> base64url_decode(std::string_view text) {
  return decode(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string hex_encode(std::span<const std::uint8_t> data) {
  std::string out(data.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data.data(), data.size());
  out.resize(data.size() * 2);
  return out;
}

std::optional<Bytes> hex_decode(std::string_view text) {
  Bytes out(text.size() / 2);
  std::size_t length = 0;
  const char* end = nullptr;
  // An odd length is refused up front, so abc gives nothing; for even lengths the buffer of size /
  // 2 holds the whole result.
  if (text.size() % 2 != 0 ||
      sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end) !=
          0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

Bytes random_bytes(std::size_t count) {
  Bytes out(count);
  randombytes_buf(out.data(), out.size());
  return out;
}

}  // namespace tavu::service
