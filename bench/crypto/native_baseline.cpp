// Native baseline for the page's crypto benchmark: the same primitive sequences per operation,
// on libsodium and OpenSSL. ML-KEM-768 is in neither (libsodium 1.0.18, OpenSSL 3.0), so the
// handshake baseline covers its X25519, HKDF, Ed25519 and AEAD work only.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The wall-time limit of each rate() measurement. The loop stops at this limit or at kMaxOps
// operations, whichever comes first.
constexpr auto kBudget = std::chrono::milliseconds(1500);
constexpr long kMaxOps = 1'000'000;

// Filled by libsodium's generator. main runs sodium_init before any benchmark calls this.
Bytes random_bytes(std::size_t n) {
  Bytes out(n);
  randombytes_buf(out.data(), n);
  return out;
}

// HMAC-SHA256 of the single byte `byte` under `key`, giving 32 bytes. The callers use byte 1 for a
// message key and byte 2 for the next chain key.
Bytes hmac(const Bytes& key, std::uint8_t byte) {
  Bytes out(crypto_auth_hmacsha256_BYTES);
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, &byte, 1);
  crypto_auth_hmacsha256_final(&state, out.data());
  return out;
}

// HKDF with SHA-256 through OpenSSL's EVP_KDF interface, in its default extract-and-expand mode,
// writing `length` output bytes.
Bytes hkdf(const Bytes& ikm, const Bytes& salt, const std::string& info, std::size_t length) {
  // The algorithm is fetched once and kept for every later call. Because rate() makes one call
  // before starting the clock, the fetch stays out of the timing.
  static EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf),
                                                                EVP_KDF_CTX_free);
  // A length of 0 makes OpenSSL measure the string up to its terminator.
  std::string digest = "SHA256";
  // The octet-string constructors take non-const pointers, so the const inputs are copied. The
  // copies must stay alive until derive has read them.
  Bytes ikm_copy = ikm, salt_copy = salt, info_copy(info.begin(), info.end());
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest.data(), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm_copy.data(), ikm_copy.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt_copy.data(), salt_copy.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info_copy.data(), info_copy.size()),
      OSSL_PARAM_construct_end()};
  Bytes out(length);
  // The parameters are applied and out.size() bytes are derived in one call. Its return value is
  // not checked.
  EVP_KDF_derive(ctx.get(), out.data(), out.size(), params);
  return out;
}

// X25519 agreement of a 32-byte scalar with a 32-byte public key. A nonzero return, which
// libsodium gives for an all-zero result, aborts the process instead of timing a failed agreement.
Bytes dh(const Bytes& priv, const Bytes& pub) {
  Bytes out(32);
  if (crypto_scalarmult(out.data(), priv.data(), pub.data()) != 0) std::abort();
  return out;
}

// The X25519 public key of a 32-byte private scalar.
Bytes public_of(const Bytes& priv) {
  Bytes out(32);
  crypto_scalarmult_base(out.data(), priv.data());
  return out;
}

// ChaCha20-Poly1305 (IETF) encryption with a 12-byte nonce and a 32-byte key. The output is the
// ciphertext plus a 16-byte tag, so the 17-byte kMessage seals to 33 bytes. A null `ad` means no
// associated data.
Bytes seal(const Bytes& key, const Bytes& nonce, const Bytes& plain, const Bytes* ad) {
  Bytes out(plain.size() + crypto_aead_chacha20poly1305_ietf_ABYTES);
  unsigned long long len = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &len, plain.data(), plain.size(),
                                            ad ? ad->data() : nullptr, ad ? ad->size() : 0, nullptr,
                                            nonce.data(), key.data());
  return out;
}

// Decrypts and verifies a sealed buffer. A wrong key, nonce, tag or associated data aborts the
// process, so every open also checks that both sides derived the same keys.
Bytes open(const Bytes& key, const Bytes& nonce, const Bytes& sealed, const Bytes* ad) {
  Bytes out(sealed.size());
  unsigned long long len = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(
          out.data(), &len, nullptr, sealed.data(), sealed.size(), ad ? ad->data() : nullptr,
          ad ? ad->size() : 0, nonce.data(), key.data()) != 0) {
    std::abort();
  }
  // Drops the tag room: a 33-byte sealed buffer yields len = 17.
  out.resize(len);
  return out;
}

// Operations per second for `op`.
double rate(const std::function<void()>& op) {
  // One untimed warm-up call keeps first-use setup, such as hkdf's algorithm fetch, out of the
  // figure.
  op();
  const auto start = Clock::now();
  long count = 0;
  while (count < kMaxOps && Clock::now() - start < kBudget) {
    op();
    ++count;
  }
  // Divides by the time actually spent, not by the budget. For example, 300000 operations in 1.5 s
  // give 200000.0.
  return count / std::chrono::duration<double>(Clock::now() - start).count();
}

// A fixed 17-byte plaintext used by every benchmark.
const Bytes kMessage(17, 'm');

// One ratchet message: KDF_CK and an AEAD on each side, with 48 bytes of associated data.
double ratchet() {
  // The receiving chain starts equal to the sending chain. Both advance once per iteration, so
  // they stay in step and each open finds the key it needs.
  Bytes send_chain = random_bytes(32), recv_chain = send_chain;
  const Bytes ad = random_bytes(48);
  // Every iteration derives a new message key from the advanced chain, so the nonce is kept
  // constant.
  const Bytes nonce(12, 0);
  return rate([&] {
    const Bytes mk = hmac(send_chain, 1);
    send_chain = hmac(send_chain, 2);
    const Bytes ct = seal(mk, nonce, kMessage, &ad);
    const Bytes rk = hmac(recv_chain, 1);
    recv_chain = hmac(recv_chain, 2);
    // The plaintext is discarded. Only the abort on a failed check matters here.
    open(rk, nonce, ct, &ad);
  });
}

// Both sides of a set-up: signature check, four agreements each, two HKDF steps each, one message.
double handshake() {
  // Long-term keys for both sides and one signed prekey, as random 32-byte X25519 scalars.
  const Bytes ik_a = random_bytes(32), ik_b = random_bytes(32), spk = random_bytes(32);
  const Bytes ik_b_pub = public_of(ik_b), spk_pub = public_of(spk), ik_a_pub = public_of(ik_a);
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> sign_pub{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sign_sec{};
  crypto_sign_keypair(sign_pub.data(), sign_sec.data());
  std::array<std::uint8_t, crypto_sign_BYTES> sig{};
  // The prekey's public key is signed once before timing starts, so the loop measures only
  // verification.
  crypto_sign_detached(sig.data(), nullptr, spk_pub.data(), 32, sign_sec.data());
  const Bytes zero(32, 0);
  return rate([&] {
    if (crypto_sign_verify_detached(sig.data(), spk_pub.data(), 32, sign_pub.data()) != 0)
      std::abort();
    // A fresh ephemeral key per iteration puts its generation inside the measured cost.
    const Bytes e = random_bytes(32);
    const Bytes e_pub = public_of(e);
    Bytes ikm;
    // The initiator's three agreements are concatenated into 96 bytes of input key material.
    for (const Bytes& part : {dh(ik_a, spk_pub), dh(e, ik_b_pub), dh(e, spk_pub)})
      ikm.insert(ikm.end(), part.begin(), part.end());
    const Bytes sk = hkdf(ikm, zero, "TavuX3DH", 32);
    const Bytes chain = hkdf(dh(e, spk_pub), sk, "TavuRatchet", 64);
    Bytes ikm_b;
    // The responder's mirrored agreements give the same three shared secrets, so ikm_b, sk_b and
    // chain_b equal the initiator's values.
    for (const Bytes& part : {dh(spk, ik_a_pub), dh(ik_b, e_pub), dh(spk, e_pub)})
      ikm_b.insert(ikm_b.end(), part.begin(), part.end());
    const Bytes sk_b = hkdf(ikm_b, zero, "TavuX3DH", 32);
    const Bytes chain_b = hkdf(dh(spk, e_pub), sk_b, "TavuRatchet", 64);
    // The chain keys are the second half (bytes 32 to 63) of each side's 64-byte HKDF output.
    const Bytes ck(chain.begin() + 32, chain.end()), ck_b(chain_b.begin() + 32, chain_b.end());
    const Bytes nonce(12, 0);
    // One message from the initiator's first message key, opened with the responder's. If the two
    // derivations differed, open would abort.
    open(hmac(ck_b, 1), nonce, seal(hmac(ck, 1), nonce, kMessage, nullptr), nullptr);
  });
}

// One group message: chain step, HKDF to key and nonce, AEAD, Ed25519 sign and verify.
double sender_key() {
  // Sender and receiver start from the same chain, as in ratchet().
  Bytes chain = random_bytes(32), recv = chain;
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pub{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sec{};
  crypto_sign_keypair(pub.data(), sec.data());
  const Bytes zero(32, 0);
  const std::string ad_text = "TavuSK1|g|alice|chain|0|";
  const Bytes ad(ad_text.begin(), ad_text.end());
  return rate([&] {
    // 44 bytes of HKDF output split into a 32-byte AEAD key and a 12-byte nonce, both derived from
    // the chain's message seed.
    const Bytes keys = hkdf(hmac(chain, 1), zero, "TavuSenderMsg", 44);
    chain = hmac(chain, 2);
    const Bytes key(keys.begin(), keys.begin() + 32), nonce(keys.begin() + 32, keys.end());
    // The signature covers the associated data followed by the ciphertext.
    Bytes signed_part = ad;
    const Bytes ct = seal(key, nonce, kMessage, &ad);
    signed_part.insert(signed_part.end(), ct.begin(), ct.end());
    std::array<std::uint8_t, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, signed_part.data(), signed_part.size(), sec.data());
    if (crypto_sign_verify_detached(sig.data(), signed_part.data(), signed_part.size(),
                                    pub.data()) != 0)
      std::abort();
    // The receiver repeats the sender's derivation on its own chain, so the key and nonce match
    // the ones used to seal.
    const Bytes rkeys = hkdf(hmac(recv, 1), zero, "TavuSenderMsg", 44);
    recv = hmac(recv, 2);
    open(Bytes(rkeys.begin(), rkeys.begin() + 32), Bytes(rkeys.begin() + 32, rkeys.end()), ct, &ad);
  });
}

// One group seal for 100 devices: a content key, then per device an agreement, HKDF and wrap.
double seal100() {
  // One private key for the sealer and 100 peer public keys made from random scalars.
  const Bytes own = random_bytes(32);
  std::vector<Bytes> peers;
  for (int i = 0; i < 100; ++i) peers.push_back(public_of(random_bytes(32)));
  // Increments on every call, so each iteration hashes a different context into a different salt.
  // The first context is "c0|wrap".
  long conversation = 0;
  return rate([&] {
    const std::string context = "c" + std::to_string(conversation++) + "|wrap";
    // The salt is the 32-byte SHA-256 of the context string.
    Bytes salt(crypto_hash_sha256_BYTES);
    crypto_hash_sha256(salt.data(), reinterpret_cast<const unsigned char*>(context.data()),
                       context.size());
    const Bytes content_key = random_bytes(32);
    // The message is sealed under a new random content key with a random 12-byte nonce.
    seal(content_key, random_bytes(12), kMessage, nullptr);
    // Per peer: one agreement, one HKDF with the shared salt, and one seal of the 32-byte content
    // key, giving 48 bytes each.
    for (const Bytes& peer : peers) {
      seal(hkdf(dh(own, peer), salt, "calandra-seal-v1", 32), random_bytes(12), content_key,
           nullptr);
    }
  });
}

}  // namespace

int main() {
  // Every libsodium call in the benchmarks depends on this succeeding.
  if (sodium_init() < 0) return 1;
  // Function arguments are evaluated in an unspecified order, so the four benchmarks may run in
  // any order. Each result still lands in its own named field.
  std::printf("{\"ratchet\": %.1f, \"handshake\": %.1f, \"senderKey\": %.1f, \"seal100\": %.1f}\n",
              ratchet(), handshake(), sender_key(), seal100());
  return 0;
}
