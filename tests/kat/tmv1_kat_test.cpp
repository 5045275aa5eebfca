// Checks tests/vectors/tmv1.json with OpenSSL's ChaCha20-Poly1305: every object is sealed again
// chunk by chunk from the layout, and the short ones are opened.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "kat_primitives.h"

namespace tavu::kat {
namespace {

using nlohmann::json;
using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Objects are sealed in 65536-byte chunks, each followed by a 16-byte Poly1305 tag, so a full
// chunk takes 65552 sealed bytes.
constexpr std::size_t kChunk = 65536;
constexpr std::size_t kTag = 16;

// The file is parsed once on first use and shared by both tests; its path comes from the build
// macro, and a missing or malformed file throws from json::parse.
const json& vectors() {
  static const json loaded = [] {
    std::ifstream file(TAVU_TMV1_VECTORS);
    return json::parse(file);
  }();
  return loaded;
}

// The layout is seven zero bytes, then the last-chunk flag, then the chunk index in big-endian
// order; the last chunk at index 2 gives 00 00 00 00 00 00 00 01 00 00 00 02.
Bytes nonce(std::uint32_t index, bool last) {
  Bytes out(12, 0);
  out[7] = last ? 1 : 0;
  const auto be = be32(index);
  std::copy(be.begin(), be.end(), out.begin() + 8);
  return out;
}

// Returns the ciphertext followed by the tag, with no associated data; the tag is read only after
// the final call.
Bytes seal_chunk(const Bytes& key, const Bytes& iv, const Bytes& plain) {
  Context context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  EXPECT_EQ(
      EVP_EncryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, key.data(), iv.data()),
      1);
  Bytes out(plain.size() + kTag);
  int length = 0;
  // The update is skipped for empty input, which then seals to the 16-byte tag alone.
  if (!plain.empty()) {
    EVP_EncryptUpdate(context.get(), out.data(), &length, plain.data(),
                      static_cast<int>(plain.size()));
  }
  int tail = 0;
  EVP_EncryptFinal_ex(context.get(), out.data() + length, &tail);
  EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTag, out.data() + plain.size());
  return out;
}

std::optional<Bytes> open_chunk(const Bytes& key, const Bytes& iv, const Bytes& sealed) {
  Context context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  EVP_DecryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, key.data(), iv.data());
  const auto body = sealed.size() - kTag;
  Bytes out(body);
  int length = 0;
  if (body > 0)
    EVP_DecryptUpdate(context.get(), out.data(), &length, sealed.data(), static_cast<int>(body));
  Bytes tag(sealed.end() - kTag, sealed.end());
  // The expected tag must be set before the final call, which fails on any mismatch.
  EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kTag, tag.data());
  int tail = 0;
  if (EVP_DecryptFinal_ex(context.get(), out.data() + length, &tail) != 1) return std::nullopt;
  return out;
}

// A fixed pattern lets the vectors store only sizes: the bytes run 3, 10, 17 and so on.
Bytes plaintext(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((7 * i + 3) & 0xff);
  return out;
}

Bytes seal_object(const Bytes& key, const Bytes& plain) {
  // The count rounds up but is never below one chunk: 0 bytes seal to 16, 65536 bytes to one
  // chunk, and 65537 bytes to two chunks totalling 65569.
  const std::size_t chunks = std::max<std::size_t>(1, (plain.size() + kChunk - 1) / kChunk);
  Bytes out;
  for (std::size_t i = 0; i < chunks; ++i) {
    const auto from = plain.begin() + static_cast<std::ptrdiff_t>(i * kChunk);
    const auto to =
        plain.begin() + static_cast<std::ptrdiff_t>(std::min(plain.size(), (i + 1) * kChunk));
    const auto sealed =
        seal_chunk(key, nonce(static_cast<std::uint32_t>(i), i + 1 == chunks), Bytes(from, to));
    out.insert(out.end(), sealed.begin(), sealed.end());
  }
  return out;
}

std::string hex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Each byte is written high nibble first in lowercase, so 0xab gives "ab".
  for (const auto byte : bytes) out += {kDigits[byte >> 4], kDigits[byte & 15]};
  return out;
}

TEST(Tmv1KnownAnswers, OpenSslSealsEveryObjectAlike) {
  const auto key = from_base64(vectors().at("key").get<std::string>());
  // Keeps the loop from passing with no cases checked.
  ASSERT_FALSE(vectors().at("cases").empty());
  for (const auto& c : vectors().at("cases")) {
    const auto size = c.at("plain_size").get<std::size_t>();
    const auto sealed = seal_object(key, plaintext(size));
    EXPECT_EQ(sealed.size(), c.at("sealed_size").get<std::size_t>()) << size;
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(sealed.data(), sealed.size(), digest.data());
    EXPECT_EQ(hex(digest), c.at("sealed_sha256").get<std::string>()) << size;
  }
}

TEST(Tmv1KnownAnswers, OpenSslOpensTheShortObjectsOnlyAsLastChunks) {
  const auto key = from_base64(vectors().at("key").get<std::string>());
  int opened = 0;
  for (const auto& c : vectors().at("cases")) {
    if (!c.contains("sealed")) continue;
    const auto sealed = from_base64(c.at("sealed").get<std::string>());
    const auto size = c.at("plain_size").get<std::size_t>();
    // Each stored object is opened as a single last chunk at index 0; the same bytes under a
    // cleared flag must fail authentication.
    EXPECT_EQ(open_chunk(key, nonce(0, true), sealed), plaintext(size)) << size;
    EXPECT_FALSE(open_chunk(key, nonce(0, false), sealed)) << size;
    ++opened;
  }
  // Guards against a vector file with no stored sealed objects.
  EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace tavu::kat
