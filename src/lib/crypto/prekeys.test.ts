import { describe, expect, it } from 'vitest';
import { acceptedPqPrekey, type FetchedBundle, verifySignedPrekey } from './bundle';
import { fromBase64, toBase64 } from './bytes';
import { isCryptoFailure } from './errors';
import { identityKey, resetIdentity, signingKey } from './identity';
import { fullBundle, loadPrekeyStore, needsTopUp, topUpBundle } from './prekeys';
import type { CryptoContext } from './secretStore';
import { PREKEYS_KEY } from './storageKeys';
import { fetched, makeDevice } from './testing/devices';
import { countingRandom, MemorySecretStore } from './testing/memorySecretStore';

function freshContext(): { store: MemorySecretStore; ctx: CryptoContext } {
  const store = new MemorySecretStore();
  return { store, ctx: { store, random: countingRandom(7) } };
}

describe('identity and signing keys', () => {
  it('are created once and then read back', async () => {
    const { ctx } = freshContext();
    const first = await identityKey(ctx);
    expect(await identityKey(ctx)).toEqual(first);
    expect((await signingKey(ctx)).publicKey).toHaveLength(32);
  });

  it.each([
    ['corrupt JSON', (s: MemorySecretStore) => s.entries.set('calandra.identity', '{not json')],
    ['a record the vault cannot decrypt', (s: MemorySecretStore) => s.unreadable.add('calandra.identity')],
  ])('refuse to replace %s with a new identity', async (_case, damage) => {
    const { store, ctx } = freshContext();
    await identityKey(ctx);
    damage(store);
    const before = store.snapshot();
    await expect(identityKey(ctx)).rejects.toSatisfy((e) => isCryptoFailure(e, 'identity record unreadable'));
    await expect(fullBundle(ctx)).rejects.toSatisfy((e) => isCryptoFailure(e, 'identity record unreadable'));
    expect(store.snapshot()).toBe(before);
  });

  it('nothing is returned for publishing when the vault write fails', async () => {
    const { store, ctx } = freshContext();
    store.failWrites = true;
    await expect(fullBundle(ctx)).rejects.toThrow('vault write failed');
    expect(store.entries.size).toBe(0);
  });

  it('resetIdentity removes keys, prekeys and every ratchet record', async () => {
    const { store, ctx } = freshContext();
    await fullBundle(ctx, 2);
    store.entries.set('calandra.ratchet.dev:x', '{}');
    store.entries.set('calandra.ratchet.sk.out.c1', '{}');
    store.entries.set('tavu.other', 'kept');
    await resetIdentity(ctx);
    expect([...store.entries.keys()]).toEqual(['tavu.other']);
  });
});

describe('bundles', () => {
  it('a fresh device publishes one-time ids 100..199 and signed and PQ prekey id 1', async () => {
    const { ctx } = freshContext();
    const bundle = await fullBundle(ctx);
    expect(bundle.one_time_prekeys.map((k) => k.key_id)).toEqual(Array.from({ length: 100 }, (_, i) => 100 + i));
    expect(bundle.signed_prekey.key_id).toBe(1);
    expect(bundle.pq_prekey.key_id).toBe(1);
    expect(fromBase64(bundle.pq_prekey.public_key)).toHaveLength(1184);
    expect(bundle.caps).toEqual(['tsv2', 'pq1', 'dr2']);
    const again = await fullBundle(ctx);
    expect(again.one_time_prekeys).toEqual(bundle.one_time_prekeys);
  });

  it('a full bundle writes the store only when it made keys', async () => {
    const { store, ctx } = freshContext();
    const first = await fullBundle(ctx);
    store.failWrites = true;
    // Nothing to add: the stored keys go out without a write.
    expect((await fullBundle(ctx)).one_time_prekeys).toEqual(first.one_time_prekeys);
    // One key was used up: the replacement must be saved before it can be published.
    const prekeys = (await loadPrekeyStore(ctx))!;
    store.entries.set(PREKEYS_KEY, JSON.stringify({ ...prekeys, oneTime: prekeys.oneTime.slice(1) }));
    await expect(fullBundle(ctx)).rejects.toThrow('vault write failed');
  });

  it('a top-up carries only new keys and keeps the newest 300 locally', async () => {
    const { ctx } = freshContext();
    await fullBundle(ctx);
    let last = await topUpBundle(ctx);
    expect(last.one_time_prekeys.map((k) => k.key_id)).toEqual(Array.from({ length: 60 }, (_, i) => 200 + i));
    for (let i = 0; i < 4; i++) last = await topUpBundle(ctx);
    const ids = (await loadPrekeyStore(ctx))?.oneTime.map((k) => k.id) ?? [];
    expect(ids).toHaveLength(300);
    expect(ids[0]).toBe(200);
    expect(ids.at(-1)).toBe(499);
    expect(last.one_time_prekeys[0]?.key_id).toBe(440);
  });

  it('a top-up without a prekey store makes a full bundle', async () => {
    const { ctx } = freshContext();
    expect((await topUpBundle(ctx, 60)).one_time_prekeys).toHaveLength(100);
  });

  it.each([
    [5, true],
    [19, true],
    [20, false],
    ['5', false],
    [undefined, false],
  ])('one_time_remaining %j asks for a top-up: %s', (remaining, expected) => {
    expect(needsTopUp(remaining)).toBe(expected);
  });
});

describe('checking a fetched bundle', () => {
  const flip = (b64: string, at = 0): string => {
    const bytes = fromBase64(b64) ?? new Uint8Array();
    bytes[at] = (bytes[at] ?? 0) ^ 1;
    return toBase64(bytes);
  };

  it('accepts its own signatures', async () => {
    const device = await makeDevice('d', 3, 1);
    expect(verifySignedPrekey(fetched(device))).toBe(true);
    expect(acceptedPqPrekey(fetched(device))?.publicKey).toHaveLength(1184);
  });

  it.each<[string, (b: FetchedBundle) => FetchedBundle]>([
    ['a flipped signed-prekey signature', (b) => ({ ...b, signed_prekey: { ...b.signed_prekey, signature: flip(b.signed_prekey.signature) } })],
    ['a flipped signed prekey', (b) => ({ ...b, signed_prekey: { ...b.signed_prekey, public_key: flip(b.signed_prekey.public_key) } })],
    ['no signing key', (b) => { const { signing_pubkey: _s, ...rest } = b; return rest; }],
    ['an undecodable signature', (b) => ({ ...b, signed_prekey: { ...b.signed_prekey, signature: 'not base64' } })],
  ])('refuses the signed prekey with %s', async (_case, mutate) => {
    const device = await makeDevice('d', 3, 1);
    expect(verifySignedPrekey(mutate(fetched(device)))).toBe(false);
  });

  it.each<[string, (b: FetchedBundle) => FetchedBundle]>([
    ['a 1183-byte key', (b) => ({ ...b, pq_prekey: { ...b.pq_prekey, public_key: toBase64((fromBase64(b.pq_prekey?.public_key ?? '') ?? new Uint8Array()).slice(1)) } })],
    ['a flipped signature', (b) => ({ ...b, pq_prekey: { ...b.pq_prekey, signature: flip(b.pq_prekey?.signature ?? '') } })],
    ['no signature', (b) => ({ ...b, pq_prekey: { key_id: 1, public_key: b.pq_prekey?.public_key ?? '' } })],
    ['no signing key', (b) => { const { signing_pubkey: _s, ...rest } = b; return rest; }],
  ])('drops the PQ prekey with %s', async (_case, mutate) => {
    const device = await makeDevice('d', 3, 1);
    expect(acceptedPqPrekey(mutate(fetched(device)))).toBeNull();
  });
});
