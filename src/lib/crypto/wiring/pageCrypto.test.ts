import { afterEach, describe, expect, it } from 'vitest';
import { installPlainBrowser } from '../../desktop/testing/fakeHostBridge';
import { setAccountKeys } from '../../session/accountKeys';
import { profile } from '../../vault/testing/vaultProfile';
import { isCryptoFailure } from '../errors';
import { identityKey } from '../identity';
import { fullBundle, topUpBundle } from '../prekeys';
import { FakeLocks } from '../testing/fakeLocks';
import { installPageCrypto } from './pageCrypto';

afterEach(() => setAccountKeys(null));

async function twoTabs() {
  installPlainBrowser();
  const browser = await profile();
  const locks = new FakeLocks();
  const vaults = [browser.tab(), browser.tab()] as const;
  const [first, second] = vaults.map((vault) => installPageCrypto({ locks: locks.asLockManager(), slot: 0, vault }));
  return { vaults, first: first!, second: second! };
}

const ownedElsewhere = (e: unknown) => isCryptoFailure(e, 'encryption state owned by another tab');

describe('the encryption state of a slot in two tabs', () => {
  it('lets only the owner write, and hands the next owner the state as the last one left it', async () => {
    const { vaults, first, second } = await twoTabs();
    for (const vault of vaults) await vault.load();
    await first.ownership.ready;
    await second.settled();
    expect([first.ownership.owned, second.ownership.owned]).toEqual([true, false]);

    const published = await fullBundle(first.ctx, 3);
    await expect(identityKey(second.ctx)).rejects.toSatisfy(ownedElsewhere);
    await expect(topUpBundle(second.ctx, 2)).rejects.toSatisfy(ownedElsewhere);

    first.ownership.release();
    await second.ownership.ready;
    expect(second.ownership.owned).toBe(true);
    // Loaded before the first tab wrote anything: without a fresh read it would mint a second identity.
    expect((await identityKey(second.ctx)).publicKey).toEqual((await identityKey(first.ctx)).publicKey);
    const next = await topUpBundle(second.ctx, 2);
    expect(next.identity_pubkey).toBe(published.identity_pubkey);
    expect(next.one_time_prekeys.map((k) => k.key_id)).toEqual([103, 104]);
  });

  it('settles at once for a tab that waits behind another, so signing in there is not held up', async () => {
    const { first, second } = await twoTabs();
    await first.ownership.ready;
    let settled = false;
    void second.settled().then(() => (settled = true));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(settled).toBe(true);
    expect(second.ownership.owned).toBe(false);
  });
});
