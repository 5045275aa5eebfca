import { DEVICE_CAPS, type OneTimePrekeyEntry, type PrekeyBundle, pqPrekeySignatureInput } from './bundle';
import { fromBase64, fromBase64Exact, isRecord, isSafeIndex, parseJson, toBase64 } from './bytes';
import { CryptoError } from './errors';
import { loadIdentityKey, loadSigningKey } from './identity';
import { kemKeyPair, ML_KEM_PUBLIC_KEY_BYTES, sign, x25519KeyPair } from './primitives';
import { type CryptoContext, serialized } from './secretStore';
import { PREKEYS_KEY } from './storageKeys';

export const FULL_BUNDLE_SIZE = 100;
export const TOP_UP_SIZE = 60;
export const MAX_LOCAL_ONE_TIME = 300;
export const TOP_UP_THRESHOLD = 20;
const FIRST_ONE_TIME_ID = 100;

export interface StoredPrekey {
  id: number;
  publicKey: string;
  privateKey: string;
}

export interface PrekeyStore {
  signed: StoredPrekey;
  oneTime: StoredPrekey[];
  nextId: number;
  pq?: { id: number; publicKey: string; secretKey: string };
}

function isStoredPrekey(value: unknown): value is StoredPrekey {
  return (
    isRecord(value) &&
    isSafeIndex(value.id) &&
    fromBase64Exact(value.publicKey, 32) !== null &&
    fromBase64Exact(value.privateKey, 32) !== null
  );
}

function parsePrekeyStore(text: string): PrekeyStore | null {
  const value = parseJson(text);
  if (!isRecord(value) || !isStoredPrekey(value.signed) || !isSafeIndex(value.nextId)) return null;
  if (!Array.isArray(value.oneTime) || !value.oneTime.every(isStoredPrekey)) return null;
  const pq = value.pq;
  if (pq !== undefined) {
    if (!isRecord(pq) || !isSafeIndex(pq.id) || typeof pq.publicKey !== 'string' || typeof pq.secretKey !== 'string')
      return null;
  }
  return value as unknown as PrekeyStore;
}

/** The stored prekeys, or undefined when none exist yet; an unreadable record is an error. */
export async function loadPrekeyStore(ctx: CryptoContext): Promise<PrekeyStore | undefined> {
  let text: string | undefined;
  try {
    text = await ctx.store.get(PREKEYS_KEY);
  } catch {
    throw new CryptoError('identity record unreadable', { key: PREKEYS_KEY });
  }
  if (text === undefined) return undefined;
  const parsed = parsePrekeyStore(text);
  if (parsed === null) throw new CryptoError('identity record unreadable', { key: PREKEYS_KEY });
  return parsed;
}

export function savePrekeyStore(ctx: CryptoContext, prekeys: PrekeyStore): Promise<void> {
  return ctx.store.set(PREKEYS_KEY, JSON.stringify(prekeys));
}

function newPrekey(ctx: CryptoContext, id: number): StoredPrekey {
  const pair = x25519KeyPair(ctx.random);
  return { id, publicKey: toBase64(pair.publicKey), privateKey: toBase64(pair.privateKey) };
}

function appendOneTime(ctx: CryptoContext, prekeys: PrekeyStore, count: number): StoredPrekey[] {
  const created: StoredPrekey[] = [];
  for (let i = 0; i < count; i++) created.push(newPrekey(ctx, prekeys.nextId + i));
  prekeys.nextId += count;
  prekeys.oneTime.push(...created);
  return created;
}

function ensurePq(ctx: CryptoContext, prekeys: PrekeyStore): void {
  if (prekeys.pq) return;
  const pair = kemKeyPair(ctx.random);
  prekeys.pq = { id: 1, publicKey: toBase64(pair.publicKey), secretKey: toBase64(pair.secretKey) };
}

function emptyPrekeyStore(ctx: CryptoContext): PrekeyStore {
  return { signed: newPrekey(ctx, 1), oneTime: [], nextId: FIRST_ONE_TIME_ID };
}

async function signedBundle(ctx: CryptoContext, prekeys: PrekeyStore, oneTime: StoredPrekey[]): Promise<PrekeyBundle> {
  const identity = await loadIdentityKey(ctx);
  const signing = await loadSigningKey(ctx);
  const pq = prekeys.pq;
  const pqPublic = pq ? fromBase64(pq.publicKey) : null;
  if (!pq || pqPublic?.length !== ML_KEM_PUBLIC_KEY_BYTES) throw new CryptoError('identity record unreadable', { key: PREKEYS_KEY });
  const signedPublic = fromBase64(prekeys.signed.publicKey) ?? new Uint8Array();
  return {
    identity_pubkey: toBase64(identity.publicKey),
    signing_pubkey: toBase64(signing.publicKey),
    signed_prekey: {
      key_id: prekeys.signed.id,
      public_key: prekeys.signed.publicKey,
      signature: toBase64(sign(signing.privateKey, signedPublic)),
    },
    pq_prekey: {
      key_id: pq.id,
      public_key: pq.publicKey,
      signature: toBase64(sign(signing.privateKey, pqPrekeySignatureInput(pqPublic))),
    },
    one_time_prekeys: oneTime.map((k): OneTimePrekeyEntry => ({ key_id: k.id, public_key: k.publicKey })),
    caps: [...DEVICE_CAPS],
  };
}

async function buildFullBundle(ctx: CryptoContext, count: number): Promise<PrekeyBundle> {
  await loadIdentityKey(ctx);
  await loadSigningKey(ctx);
  const stored = await loadPrekeyStore(ctx);
  const prekeys = stored ?? emptyPrekeyStore(ctx);
  const created = appendOneTime(ctx, prekeys, Math.max(0, count - prekeys.oneTime.length));
  const hadPq = prekeys.pq !== undefined;
  ensurePq(ctx, prekeys);
  // Saved (and confirmed) before the caller can publish any of it. An unchanged store is saved
  // already, and saving rewrites the whole sealed record, which every start-up would pay for.
  if (stored === undefined || created.length > 0 || !hadPq) await savePrekeyStore(ctx, prekeys);
  return signedBundle(ctx, prekeys, prekeys.oneTime);
}

/** Bundle with every stored one-time prekey, topping the local list up to `count`. */
export function fullBundle(ctx: CryptoContext, count = FULL_BUNDLE_SIZE): Promise<PrekeyBundle> {
  return serialized(ctx.store, () => buildFullBundle(ctx, count));
}

/** Bundle carrying only `count` newly made one-time prekeys. */
export function topUpBundle(ctx: CryptoContext, count = TOP_UP_SIZE): Promise<PrekeyBundle> {
  return serialized(ctx.store, async () => {
    const prekeys = await loadPrekeyStore(ctx);
    if (!prekeys) return buildFullBundle(ctx, Math.max(FULL_BUNDLE_SIZE, count));
    const created = appendOneTime(ctx, prekeys, count);
    prekeys.oneTime = prekeys.oneTime.slice(-MAX_LOCAL_ONE_TIME);
    ensurePq(ctx, prekeys);
    await savePrekeyStore(ctx, prekeys);
    return signedBundle(ctx, prekeys, created);
  });
}

/** A `one_time_remaining` answer calls for a top-up only when it is a number below the threshold. */
export function needsTopUp(oneTimeRemaining: unknown): boolean {
  return typeof oneTimeRemaining === 'number' && oneTimeRemaining < TOP_UP_THRESHOLD;
}
