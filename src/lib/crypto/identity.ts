import { CryptoError } from './errors';
import { readKeyPair, storeKeyPair } from './keyRecords';
import { ed25519KeyPair, type KeyPair, x25519KeyPair } from './primitives';
import { clearSealKeys } from './sealKeys';
import { type CryptoContext, serialized } from './secretStore';
import { IDENTITY_KEY, PREKEYS_KEY, RATCHET_PREFIX, SIGNING_KEY } from './storageKeys';

/**
 * Loads a long-term pair or creates it on first use. A record that exists but cannot be read is
 * an error, never silently replaced: replacing it would publish a new identity over the old one.
 */
async function loadOrCreate(ctx: CryptoContext, key: string, create: () => KeyPair): Promise<KeyPair> {
  let stored: string | undefined;
  try {
    stored = await ctx.store.get(key);
  } catch {
    throw new CryptoError('identity record unreadable', { key });
  }
  if (stored !== undefined) {
    const pair = readKeyPair(stored, 32, 32);
    if (pair === null) throw new CryptoError('identity record unreadable', { key });
    return pair;
  }
  const pair = create();
  await ctx.store.set(key, JSON.stringify(storeKeyPair(pair)));
  return pair;
}

/** The device's X25519 identity pair, created and saved on first use. */
export function identityKey(ctx: CryptoContext): Promise<KeyPair> {
  return serialized(ctx.store, () => loadIdentityKey(ctx));
}

/** The device's Ed25519 signing pair, created and saved on first use. */
export function signingKey(ctx: CryptoContext): Promise<KeyPair> {
  return serialized(ctx.store, () => loadSigningKey(ctx));
}

export function loadIdentityKey(ctx: CryptoContext): Promise<KeyPair> {
  return loadOrCreate(ctx, IDENTITY_KEY, () => x25519KeyPair(ctx.random));
}

export function loadSigningKey(ctx: CryptoContext): Promise<KeyPair> {
  return loadOrCreate(ctx, SIGNING_KEY, () => ed25519KeyPair(ctx.random));
}

/** Deletes identity, signing key, prekeys and every pairwise and sender-key state. */
export function resetIdentity(ctx: CryptoContext): Promise<void> {
  return serialized(ctx.store, async () => {
    const ratchetKeys = await ctx.store.keys(RATCHET_PREFIX);
    for (const key of [IDENTITY_KEY, SIGNING_KEY, PREKEYS_KEY, ...ratchetKeys]) await ctx.store.remove(key);
    clearSealKeys(ctx.store);
  });
}
