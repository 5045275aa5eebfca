import { describe, expect, it } from 'vitest';
import type { PrekeyBundle } from './bundle';
import { type KeyEndpoints, publishAfterSignIn, publishOnMainScreen, replenishKeys } from './keyPublishing';
import { loadPrekeyStore } from './prekeys';
import type { CryptoContext } from './secretStore';
import { countingRandom, MemorySecretStore } from './testing/memorySecretStore';

function recorder(remaining: unknown): { api: KeyEndpoints; bundles: PrekeyBundle[]; identities: string[] } {
  const bundles: PrekeyBundle[] = [];
  const identities: string[] = [];
  const api: KeyEndpoints = {
    putKeys: (identity) => Promise.resolve(void identities.push(identity)),
    putKeyBundle: (bundle) => Promise.resolve((bundles.push(bundle), { one_time_remaining: remaining })),
    keysStatus: () => Promise.resolve({ one_time_remaining: remaining }),
  };
  return { api, bundles, identities };
}

function context(): { store: MemorySecretStore; ctx: CryptoContext } {
  const store = new MemorySecretStore();
  return { store, ctx: { store, random: countingRandom(3) } };
}

describe('publishing keys', () => {
  it('after sign-in sends the identity, then a full bundle whose keys are already saved', async () => {
    const { ctx } = context();
    const { api, bundles, identities } = recorder(100);
    expect(await publishAfterSignIn(ctx, api)).toBe(true);
    expect(identities).toHaveLength(1);
    expect(bundles[0]?.one_time_prekeys).toHaveLength(100);
    expect((await loadPrekeyStore(ctx))?.oneTime.map((k) => k.publicKey)).toEqual(bundles[0]?.one_time_prekeys.map((k) => k.public_key));
  });

  it('publishes nothing when the vault write fails', async () => {
    const { store, ctx } = context();
    store.failWrites = true;
    const { api, bundles, identities } = recorder(100);
    expect(await publishAfterSignIn(ctx, api)).toBe(false);
    expect([identities, bundles]).toEqual([[], []]);
  });

  it('publishes nothing while the identity record is unreadable', async () => {
    const { store, ctx } = context();
    store.entries.set('calandra.identity', 'garbled');
    const { api, bundles, identities } = recorder(100);
    expect(await publishOnMainScreen(ctx, api)).toBe(false);
    expect(await publishAfterSignIn(ctx, api)).toBe(false);
    expect([identities, bundles]).toEqual([[], []]);
    expect(store.entries.get('calandra.identity')).toBe('garbled');
  });

  it.each([
    [5, 2],
    [20, 1],
    ['5', 1],
  ])('on the main screen with %j remaining sends %i bundles', async (remaining, count) => {
    const { ctx } = context();
    const { api, bundles } = recorder(remaining);
    await publishOnMainScreen(ctx, api);
    expect(bundles).toHaveLength(count);
    if (count === 2) expect(bundles[1]?.one_time_prekeys).toHaveLength(60);
  });

  it.each([
    [19, 1],
    [20, 0],
    [null, 0],
  ])('the periodic check with %j remaining sends %i top-ups', async (remaining, count) => {
    const { ctx } = context();
    const { api, bundles } = recorder(remaining);
    await replenishKeys(ctx, api);
    expect(bundles).toHaveLength(count);
  });
});
