// Thin names over the audited primitives, so protocol modules read like their formulas.
import { chacha20poly1305 } from '@noble/ciphers/chacha.js';
import { ed25519, x25519 } from '@noble/curves/ed25519.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { hmac } from '@noble/hashes/hmac.js';
import { sha256 as nobleSha256 } from '@noble/hashes/sha2.js';
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { CryptoError } from './errors';

/** Randomness is passed in so tests are deterministic; production uses `systemRandom`. */
export type RandomSource = (length: number) => Uint8Array;

export const systemRandom: RandomSource = (length) => crypto.getRandomValues(new Uint8Array(length));

export interface KeyPair {
  publicKey: Uint8Array;
  privateKey: Uint8Array;
}

export function x25519KeyPair(random: RandomSource): KeyPair {
  const privateKey = random(32);
  return { privateKey, publicKey: x25519.getPublicKey(privateKey) };
}

export function x25519PublicKey(privateKey: Uint8Array): Uint8Array {
  return x25519.getPublicKey(privateKey);
}

/** X25519 agreement; a malformed or low-order public key is refused. */
export function dh(privateKey: Uint8Array, publicKey: Uint8Array): Uint8Array {
  if (publicKey.length !== 32) throw new CryptoError('bad ratchet dh key', { length: publicKey.length });
  try {
    return x25519.getSharedSecret(privateKey, publicKey);
  } catch {
    throw new CryptoError('bad ratchet dh key');
  }
}

export function ed25519KeyPair(random: RandomSource): KeyPair {
  const privateKey = random(32);
  return { privateKey, publicKey: ed25519.getPublicKey(privateKey) };
}

export function sign(privateKey: Uint8Array, message: Uint8Array): Uint8Array {
  return ed25519.sign(message, privateKey);
}

export function verify(publicKey: Uint8Array, message: Uint8Array, signature: Uint8Array): boolean {
  try {
    return ed25519.verify(signature, message, publicKey);
  } catch {
    return false;
  }
}

export function sha256(data: Uint8Array): Uint8Array {
  return nobleSha256(data);
}

export function hmacSha256(key: Uint8Array, data: Uint8Array): Uint8Array {
  return hmac(nobleSha256, key, data);
}

export function hkdfSha256(ikm: Uint8Array, salt: Uint8Array, info: Uint8Array, length: number): Uint8Array {
  return hkdf(nobleSha256, ikm, salt, info, length);
}

export function aeadEncrypt(key: Uint8Array, nonce: Uint8Array, plaintext: Uint8Array, ad?: Uint8Array): Uint8Array {
  return chacha20poly1305(key, nonce, ad).encrypt(plaintext);
}

/** ChaCha20-Poly1305 open; any failure (tag, length) is one "decryption failed". */
export function aeadDecrypt(key: Uint8Array, nonce: Uint8Array, ciphertext: Uint8Array, ad?: Uint8Array): Uint8Array {
  try {
    return chacha20poly1305(key, nonce, ad).decrypt(ciphertext);
  } catch {
    throw new CryptoError('decryption failed');
  }
}

export const ML_KEM_PUBLIC_KEY_BYTES = 1184;
export const ML_KEM_CIPHERTEXT_BYTES = 1088;

export interface KemKeyPair {
  publicKey: Uint8Array;
  secretKey: Uint8Array;
}

export function kemKeyPair(random: RandomSource): KemKeyPair {
  return ml_kem768.keygen(random(64));
}

export function kemEncapsulate(
  publicKey: Uint8Array,
  random: RandomSource,
): { cipherText: Uint8Array; sharedSecret: Uint8Array } {
  return ml_kem768.encapsulate(publicKey, random(32));
}

export function kemDecapsulate(cipherText: Uint8Array, secretKey: Uint8Array): Uint8Array {
  if (cipherText.length !== ML_KEM_CIPHERTEXT_BYTES) throw new CryptoError('post-quantum prekey unavailable');
  return ml_kem768.decapsulate(cipherText, secretKey);
}
