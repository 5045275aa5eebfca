// Recomputes every known answer of tests/vectors/crypto.json with libsodium and OpenSSL.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "kat_primitives.h"

namespace tavu::kat {
namespace {

using nlohmann::json;

// Parses the file at the path TAVU_CRYPTO_VECTORS once, on the first call; a parse error throws
// and fails the calling test.
const json& vectors() {
  static const json loaded = [] {
    std::ifstream file(TAVU_CRYPTO_VECTORS);
    return json::parse(file);
  }();
  return loaded;
}

// at throws when the field is absent, so a missing vector field fails the test rather than
// comparing empty bytes.
Bytes field(const json& v, const char* name) { return from_base64(v.at(name).get<std::string>()); }

struct RootStep {
  Bytes root_key;
  Bytes chain_key;
};

// KDF_RK: HKDF(ikm = DH output, salt = root key, info "TavuRatchet", 64 bytes).
RootStep kdf_rk(const Bytes& root_key, const Bytes& dh_output) {
  // The 64 output bytes split in half: the first 32 are the new root key and the last 32 the chain
  // key.
  const Bytes out = hkdf_sha256(dh_output, root_key, "TavuRatchet", 64);
  return {Bytes(out.begin(), out.begin() + 32), Bytes(out.begin() + 32, out.end())};
}

// HMAC-SHA256 of a chain key with the single byte 0x01 gives the message key, and with 0x02 the
// next chain key.
const Bytes kMessageKeyByte{0x01};
const Bytes kChainKeyByte{0x02};
const Bytes kZeroSalt(32, 0);

TEST(CryptoKnownAnswers, KdfRootKey) {
  for (const auto& v : vectors().at("kdf_rk")) {
    const RootStep step = kdf_rk(field(v, "root_key"), field(v, "dh_output"));
    EXPECT_EQ(to_base64(step.root_key), v.at("new_root_key"));
    EXPECT_EQ(to_base64(step.chain_key), v.at("chain_key"));
  }
}

TEST(CryptoKnownAnswers, KdfChainKey) {
  for (const auto& v : vectors().at("kdf_ck")) {
    const Bytes chain_key = field(v, "chain_key");
    EXPECT_EQ(to_base64(hmac_sha256(chain_key, kMessageKeyByte)), v.at("message_key"));
    EXPECT_EQ(to_base64(hmac_sha256(chain_key, kChainKeyByte)), v.at("next_chain_key"));
  }
}

TEST(CryptoKnownAnswers, X3dhSecretWithAndWithoutOptionalShares) {
  const auto& cases = vectors().at("x3dh");
  // The file must hold exactly four X3DH cases.
  ASSERT_EQ(cases.size(), 4u);
  for (const auto& v : cases) {
    const Bytes ik_a = field(v, "initiator_identity_private");
    const Bytes ek = field(v, "ephemeral_private");
    const Bytes ik_b_public = x25519_base(field(v, "responder_identity_private"));
    const Bytes spk_private = field(v, "signed_prekey_private");
    const Bytes spk = x25519_base(spk_private);
    EXPECT_EQ(to_base64(x25519_base(ek)), v.at("ephemeral_public"));

    // The shares are joined in a fixed order: DH(IK_A, SPK), DH(E, IK_B), DH(E, SPK), then the
    // optional one-time prekey share and pq_shared_secret. Any other order gives a different
    // secret.
    Bytes ikm = concat({x25519(ik_a, spk), x25519(ek, ik_b_public), x25519(ek, spk)});
    if (v.contains("one_time_prekey_private")) {
      ikm = concat({ikm, x25519(ek, x25519_base(field(v, "one_time_prekey_private")))});
    }
    if (v.contains("pq_shared_secret")) ikm = concat({ikm, field(v, "pq_shared_secret")});
    const Bytes secret = hkdf_sha256(ikm, kZeroSalt, "TavuX3DH", 32);
    EXPECT_EQ(to_base64(secret), v.at("secret"));

    // Both sides reach the first chain: the responder computes DH(SPK, E), the initiator DH(E,
    // SPK).
    const RootStep initiator = kdf_rk(secret, x25519(ek, spk));
    const RootStep responder = kdf_rk(secret, x25519(spk_private, x25519_base(ek)));
    EXPECT_EQ(to_base64(initiator.root_key), v.at("root_key"));
    EXPECT_EQ(to_base64(initiator.chain_key), v.at("chain_key"));
    // X25519 is commutative, so the responder's DH(SPK, E) equals the initiator's DH(E, SPK), and
    // both reach the same root key.
    EXPECT_EQ(responder.root_key, initiator.root_key);
  }
}

TEST(CryptoKnownAnswers, RatchetAssociatedDataNonceAndCiphertext) {
  for (const auto& v : vectors().at("ratchet_message")) {
    const auto n = v.at("n").get<std::uint32_t>();
    const auto pn = v.at("pn").get<std::uint32_t>();
    // The 8-byte label, a 32-byte dh, then big-endian pn and n make the 48 bytes checked below.
    const Bytes ad = concat({utf8("TavuDRv2"), field(v, "dh"), be32(pn), be32(n)});
    ASSERT_EQ(ad.size(), 48u);
    EXPECT_EQ(to_base64(ad), v.at("associated_data"));
    // The 12-byte nonce is eight zero bytes followed by n in big-endian, so n = 1 ends in 00 00 00
    // 01.
    const Bytes nonce = concat({Bytes(8, 0), be32(n)});
    EXPECT_EQ(to_base64(nonce), v.at("nonce"));
    // Only vectors marked v = 2 bind the associated data; the rest are encrypted without it.
    const bool v2 = v.contains("v") && v.at("v") == 2;
    const Bytes ciphertext = chacha20poly1305_encrypt(field(v, "message_key"), nonce,
                                                      field(v, "plaintext"), v2 ? &ad : nullptr);
    EXPECT_EQ(to_base64(ciphertext), v.at("ciphertext"));
  }
}

TEST(CryptoKnownAnswers, SenderKeyDerivationAndSignature) {
  for (const auto& v : vectors().at("sender_key")) {
    const Bytes chain_key = field(v, "chain_key");
    const Bytes message_key = hmac_sha256(chain_key, kMessageKeyByte);
    EXPECT_EQ(to_base64(message_key), v.at("message_key"));
    EXPECT_EQ(to_base64(hmac_sha256(chain_key, kChainKeyByte)), v.at("next_chain_key"));
    // The 44 bytes are a 32-byte cipher key followed by a 12-byte nonce.
    const Bytes derived = hkdf_sha256(message_key, kZeroSalt, "TavuSenderMsg", 44);
    const Bytes key(derived.begin(), derived.begin() + 32);
    const Bytes nonce(derived.begin() + 32, derived.end());
    EXPECT_EQ(to_base64(key), v.at("cipher_key"));
    EXPECT_EQ(to_base64(nonce), v.at("nonce"));
    // The fields are joined by "|" with one after the last, and the index is written in decimal.
    const std::string ad_text = "TavuSK1|" + v.at("conversation").get<std::string>() + "|" +
                                v.at("device").get<std::string>() + "|" +
                                v.at("chain").get<std::string>() + "|" +
                                std::to_string(v.at("index").get<std::uint64_t>()) + "|";
    const Bytes ad = utf8(ad_text);
    EXPECT_EQ(to_base64(ad), v.at("associated_data"));
    const Bytes ciphertext = chacha20poly1305_encrypt(key, nonce, field(v, "plaintext"), &ad);
    EXPECT_EQ(to_base64(ciphertext), v.at("ciphertext"));
    // The signature covers the associated data followed by the ciphertext.
    const Bytes signature_input = concat({ad, ciphertext});
    EXPECT_EQ(to_base64(signature_input), v.at("signature_input"));
    const Bytes seed = field(v, "signing_private");
    EXPECT_EQ(to_base64(ed25519_public(seed)), v.at("signing_public"));
    EXPECT_EQ(to_base64(ed25519_sign(seed, signature_input)), v.at("signature"));
    EXPECT_TRUE(ed25519_verify(field(v, "signing_public"), signature_input, field(v, "signature")));
  }
}

TEST(CryptoKnownAnswers, PrekeySignatures) {
  const auto& v = vectors().at("prekey_signatures");
  const Bytes seed = field(v, "signing_private");
  EXPECT_EQ(to_base64(ed25519_public(seed)), v.at("signing_public"));
  EXPECT_EQ(to_base64(ed25519_sign(seed, field(v, "signed_prekey_public"))),
            v.at("signed_prekey_signature"));
  const Bytes pq_public = field(v, "pq_prekey_public");
  ASSERT_EQ(pq_public.size(), 1184u);
  // The pq prekey signature covers a text label followed by the public key, while the signed
  // prekey's key is signed bare.
  const Bytes pq_input = concat({utf8("tavu-pq-prekey-v1"), pq_public});
  EXPECT_EQ(to_base64(pq_input), v.at("pq_signature_input"));
  EXPECT_EQ(to_base64(ed25519_sign(seed, pq_input)), v.at("pq_prekey_signature"));
}

TEST(CryptoKnownAnswers, SealKeyAndPairwiseSeal) {
  for (const auto& v : vectors().at("seal")) {
    const Bytes own = field(v, "own_private");
    const Bytes other = field(v, "other_private");
    EXPECT_EQ(to_base64(x25519_base(other)), v.at("other_public"));
    // The salt is the SHA-256 of the vector's context text.
    const Bytes salt = sha256(utf8(v.at("context").get<std::string>()));
    const Bytes key = hkdf_sha256(x25519(own, x25519_base(other)), salt, "calandra-seal-v1", 32);
    EXPECT_EQ(to_base64(key), v.at("seal_key"));
    // The other side derives the same key from its own private key.
    EXPECT_EQ(hkdf_sha256(x25519(other, x25519_base(own)), salt, "calandra-seal-v1", 32), key);
    const Bytes nonce = field(v, "nonce");
    const Bytes sealed =
        concat({nonce, chacha20poly1305_encrypt(key, nonce, field(v, "plaintext"), nullptr)});
    // The sealed form is the nonce followed by the ciphertext, in base64 with a "TSv1." prefix.
    EXPECT_EQ("TSv1." + to_base64(sealed), v.at("sealed"));
  }
}

TEST(CryptoKnownAnswers, BackupKeyAndCiphertext) {
  const auto& v = vectors().at("backup");
  const Bytes key = pbkdf2_sha256(v.at("password").get<std::string>(), field(v, "salt"),
                                  v.at("iterations").get<int>(), 32);
  EXPECT_EQ(to_base64(key), v.at("key"));
  EXPECT_EQ(
      to_base64(chacha20poly1305_encrypt(key, field(v, "nonce"), field(v, "payload"), nullptr)),
      v.at("ct"));
}

TEST(CryptoKnownAnswers, SafetyNumber) {
  for (const auto& v : vectors().at("safety_number")) {
    std::string first = v.at("identity_a");
    std::string second = v.at("identity_b");
    // Ordering the two identities by their base64 text gives both sides the same number whichever
    // one is a.
    if (second < first) std::swap(first, second);
    std::string digits =
        big_endian_decimal(sha256(concat({from_base64(first), from_base64(second)})));
    // A short decimal is padded with leading zeros to 60 digits, so one printing as 58 digits gets
    // two; longer ones keep their first 60.
    if (digits.size() < 60) digits.insert(0, 60 - digits.size(), '0');
    EXPECT_EQ(digits.substr(0, 60), v.at("number"));
  }
}

}  // namespace
}  // namespace tavu::kat

int main(int argc, char** argv) {
  // libsodium must be initialised before any test runs, so this file supplies its own main.
  if (sodium_init() < 0) return 1;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
