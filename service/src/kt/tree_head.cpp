/*
 * Builds the byte string a signed tree head covers and checks the head's Ed25519 signature over it
 * with the log's public key. head_message fixes the layout (label, size, root, time), so signer
 * and verifier must build it the same way.
 */
#include "kt/tree_head.h"

#include <sodium.h>

#include <string_view>

namespace tavu::service {
namespace {

// Writes the value big-endian, most significant byte first; 0x0102 becomes six zero bytes, then 01
// 02.
void append_u64(Bytes& out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

Bytes head_message(std::uint64_t size, const Hash& root, std::int64_t time) {
  constexpr std::string_view kLabel = "tavu-kt-sth-v1";
  Bytes out(kLabel.begin(), kLabel.end());
  append_u64(out, size);
  out.insert(out.end(), root.begin(), root.end());
  // A negative time is written as its two's-complement bit pattern.
  append_u64(out, static_cast<std::uint64_t>(time));
  return out;
}

bool verify_head(const PublicKey& log_key, const TreeHead& head) {
  const auto message = head_message(head.size, head.root, head.time);
  // libsodium returns 0 only for a valid signature, so any other result is false.
  return crypto_sign_verify_detached(head.sig.data(), message.data(), message.size(),
                                     log_key.data()) == 0;
}

}  // namespace tavu::service
