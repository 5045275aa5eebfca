import { fromBase64Exact, utf8 } from './bytes';
import { CryptoError } from './errors';
import { dh, hkdfSha256, sha256 } from './primitives';
import type { SecretStore } from './secretStore';

const SEAL_INFO = utf8('calandra-seal-v1');
const SECRET_BOX_INFO = utf8('calandra-secret-v1');

// Derived keys per account slot (its store), then per (context, other key).
const cache = new WeakMap<SecretStore, Map<string, Uint8Array>>();

function derive(ownPrivate: Uint8Array, otherPublic: string, context: string, info: Uint8Array): Uint8Array {
  const other = fromBase64Exact(otherPublic, 32);
  if (!other) throw new CryptoError('bad ratchet dh key', { context });
  return hkdfSha256(dh(ownPrivate, other), sha256(utf8(context)), info, 32);
}

/** HKDF(X25519(own, other), salt SHA-256(context), "calandra-seal-v1"), cached in memory. */
export function sealKey(store: SecretStore, ownPrivate: Uint8Array, otherPublic: string, context: string): Uint8Array {
  let perSlot = cache.get(store);
  if (!perSlot) {
    perSlot = new Map();
    cache.set(store, perSlot);
  }
  const name = `${context}\u0000${otherPublic}`;
  const known = perSlot.get(name);
  if (known) return known;
  const key = derive(ownPrivate, otherPublic, context, SEAL_INFO);
  perSlot.set(name, key);
  return key;
}

export function secretBoxKey(ownPrivate: Uint8Array, peerPublic: string, conversationId: string): Uint8Array {
  return derive(ownPrivate, peerPublic, conversationId, SECRET_BOX_INFO);
}

/** Forgets the slot's derived keys; called when its identity is reset. */
export function clearSealKeys(store: SecretStore): void {
  cache.delete(store);
}
