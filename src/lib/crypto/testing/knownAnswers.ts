// Builds the known-answer vectors of tests/vectors/crypto.json from fixed inputs. An independent
// program (tests/kat) recomputes every output with libsodium and OpenSSL.
import { ed25519 } from '@noble/curves/ed25519.js';
import { compactSafetyNumber } from '../safetyNumber';
import { concatBytes, toBase64, utf8 } from '../bytes';
import { pqPrekeySignatureInput } from '../bundle';
import { aeadEncrypt, dh, sign, x25519PublicKey } from '../primitives';
import { associatedDataV2, kdfChainKey, kdfRootKey, ratchetNonce, x3dhSecret } from '../ratchetKdf';
import { sealKey } from '../sealKeys';
import { senderAssociatedData, senderMessageCipher, senderSignatureInput } from '../senderKeyDerivation';
import { MemorySecretStore } from './memorySecretStore';

/** 32 bytes counting up from `start`: readable, distinct fixed inputs. */
export function fixedBytes(start: number, length = 32): Uint8Array {
  return Uint8Array.from({ length }, (_, i) => (start + i) & 0xff);
}

const b64 = toBase64;

function kdfRkVectors() {
  return [
    [fixedBytes(0), fixedBytes(100)],
    [new Uint8Array(32), fixedBytes(200)],
  ].map(([rootKey = new Uint8Array(), dhOutput = new Uint8Array()]) => {
    const out = kdfRootKey(rootKey, dhOutput);
    return { root_key: b64(rootKey), dh_output: b64(dhOutput), new_root_key: b64(out.rootKey), chain_key: b64(out.chainKey) };
  });
}

function kdfCkVectors() {
  return [fixedBytes(7), fixedBytes(250)].map((chainKey) => {
    const out = kdfChainKey(chainKey);
    return { chain_key: b64(chainKey), message_key: b64(out.messageKey), next_chain_key: b64(out.chainKey) };
  });
}

export const X3DH_KEYS = {
  initiatorIdentity: fixedBytes(1),
  ephemeral: fixedBytes(33),
  responderIdentity: fixedBytes(65),
  signedPrekey: fixedBytes(97),
  oneTimePrekey: fixedBytes(129),
  pqSharedSecret: fixedBytes(161),
};

function x3dhVectors() {
  const k = X3DH_KEYS;
  return [false, true].flatMap((oneTime) =>
    [false, true].map((pq) => {
      const dhs = [
        dh(k.initiatorIdentity, x25519PublicKey(k.signedPrekey)),
        dh(k.ephemeral, x25519PublicKey(k.responderIdentity)),
        dh(k.ephemeral, x25519PublicKey(k.signedPrekey)),
      ];
      if (oneTime) dhs.push(dh(k.ephemeral, x25519PublicKey(k.oneTimePrekey)));
      const sk = x3dhSecret(dhs, pq ? k.pqSharedSecret : undefined);
      const first = kdfRootKey(sk, dh(k.ephemeral, x25519PublicKey(k.signedPrekey)));
      return {
        initiator_identity_private: b64(k.initiatorIdentity),
        ephemeral_private: b64(k.ephemeral),
        ephemeral_public: b64(x25519PublicKey(k.ephemeral)),
        responder_identity_private: b64(k.responderIdentity),
        signed_prekey_private: b64(k.signedPrekey),
        ...(oneTime ? { one_time_prekey_private: b64(k.oneTimePrekey) } : {}),
        ...(pq ? { pq_shared_secret: b64(k.pqSharedSecret) } : {}),
        secret: b64(sk),
        root_key: b64(first.rootKey),
        chain_key: b64(first.chainKey),
      };
    }),
  );
}

function ratchetMessageVectors() {
  return [
    { n: 0, pn: 0, v2: true },
    { n: 5, pn: 3, v2: true },
    { n: 70000, pn: 999999, v2: false },
  ].map(({ n, pn, v2 }) => {
    const dhPublic = x25519PublicKey(fixedBytes(n % 256));
    const messageKey = fixedBytes(40 + n % 200);
    const ad = associatedDataV2(dhPublic, pn, n);
    const plaintext = utf8(`mesaj ${n} ğüşiöç`);
    return {
      dh: b64(dhPublic),
      n,
      pn,
      associated_data: b64(ad),
      nonce: b64(ratchetNonce(n)),
      message_key: b64(messageKey),
      plaintext: b64(plaintext),
      ...(v2 ? { v: 2 } : {}),
      ciphertext: b64(aeadEncrypt(messageKey, ratchetNonce(n), plaintext, v2 ? ad : undefined)),
    };
  });
}

function senderKeyVectors() {
  return [
    { conversation: 'conv-1', device: 'device-a', chain: 'AbC123xyz0', index: 0 },
    { conversation: 'çok-uzun-grup', device: 'd', chain: 'Z', index: 4242 },
  ].map(({ conversation, device, chain, index }, i) => {
    const chainKey = fixedBytes(60 + i);
    const signingSeed = fixedBytes(90 + i);
    const { messageKey, chainKey: next } = kdfChainKey(chainKey);
    const cipher = senderMessageCipher(messageKey);
    const ad = senderAssociatedData(conversation, device, chain, index);
    const plaintext = utf8(`grup mesajı ${index}`);
    const ciphertext = aeadEncrypt(cipher.key, cipher.nonce, plaintext, ad);
    const signatureInput = senderSignatureInput(ad, ciphertext);
    return {
      conversation,
      device,
      chain,
      index,
      chain_key: b64(chainKey),
      message_key: b64(messageKey),
      next_chain_key: b64(next),
      cipher_key: b64(cipher.key),
      nonce: b64(cipher.nonce),
      associated_data: b64(ad),
      plaintext: b64(plaintext),
      ciphertext: b64(ciphertext),
      signing_private: b64(signingSeed),
      signing_public: b64(ed25519.getPublicKey(signingSeed)),
      signature_input: b64(signatureInput),
      signature: b64(sign(signingSeed, signatureInput)),
    };
  });
}

function prekeySignatureVectors() {
  const signingSeed = fixedBytes(150);
  const signedPrekey = x25519PublicKey(fixedBytes(97));
  const pqPublic = fixedBytes(3, 1184);
  return {
    signing_private: b64(signingSeed),
    signing_public: b64(ed25519.getPublicKey(signingSeed)),
    signed_prekey_public: b64(signedPrekey),
    signed_prekey_signature: b64(sign(signingSeed, signedPrekey)),
    pq_prekey_public: b64(pqPublic),
    pq_signature_input: b64(pqPrekeySignatureInput(pqPublic)),
    pq_prekey_signature: b64(sign(signingSeed, pqPrekeySignatureInput(pqPublic))),
  };
}

function sealVectors() {
  const own = fixedBytes(11);
  const other = fixedBytes(211);
  return ['conv-42', 'conv-42|wrap'].map((context) => {
    const key = sealKey(new MemorySecretStore(), own, b64(x25519PublicKey(other)), context);
    const nonce = fixedBytes(77, 12);
    const plaintext = utf8('mühürlü');
    return {
      own_private: b64(own),
      other_public: b64(x25519PublicKey(other)),
      other_private: b64(other),
      context,
      seal_key: b64(key),
      nonce: b64(nonce),
      plaintext: b64(plaintext),
      sealed: 'TSv1.' + b64(concatBytes(nonce, aeadEncrypt(key, nonce, plaintext))),
    };
  });
}

function safetyNumberVectors() {
  return [
    [fixedBytes(1), fixedBytes(2)],
    [x25519PublicKey(fixedBytes(1)), x25519PublicKey(fixedBytes(65))],
  ].map(([a = new Uint8Array(), b = new Uint8Array()]) => ({
    identity_a: b64(a),
    identity_b: b64(b),
    number: compactSafetyNumber(b64(a), b64(b)),
  }));
}

/** Backup vector: the key is given by the caller (PBKDF2 runs through WebCrypto, asynchronously). */
export function backupVector(key: Uint8Array, password: string, salt: Uint8Array, iterations: number) {
  const nonce = fixedBytes(5, 12);
  const payload = utf8(JSON.stringify({ v: 1, kind: 'tavu-backup', vault: {} }));
  return {
    password,
    salt: b64(salt),
    iterations,
    key: b64(key),
    nonce: b64(nonce),
    payload: b64(payload),
    ct: b64(aeadEncrypt(key, nonce, payload)),
  };
}

export function knownAnswers(backup: ReturnType<typeof backupVector>) {
  return {
    description:
      'Known answers of the end-to-end encryption formats. Binary values are standard base64. The pq_shared_secret stands in for an ML-KEM-768 decapsulation.',
    kdf_rk: kdfRkVectors(),
    kdf_ck: kdfCkVectors(),
    x3dh: x3dhVectors(),
    ratchet_message: ratchetMessageVectors(),
    sender_key: senderKeyVectors(),
    prekey_signatures: prekeySignatureVectors(),
    seal: sealVectors(),
    backup,
    safety_number: safetyNumberVectors(),
  };
}
