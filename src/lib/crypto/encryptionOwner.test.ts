import { describe, expect, it } from 'vitest';
import { claimEncryptionState, ownedStore } from './encryptionOwner';
import { isCryptoFailure } from './errors';
import { ratchetEncrypt, startSession } from './session';
import { fetched, makeDevice } from './testing/devices';
import { FakeLocks } from './testing/fakeLocks';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('one tab owns the encryption state of a slot', () => {
  it('the second tab cannot advance a chain until the first lets go', async () => {
    const locks = new FakeLocks();
    const alice = await makeDevice('alice', 1, 1);
    const bob = await makeDevice('bob', 2, 1);
    await startSession(alice.ctx, 'dev:bob', fetched(bob));

    const first = claimEncryptionState(locks as unknown as LockManager, 0);
    const second = claimEncryptionState(locks as unknown as LockManager, 0);
    await first.ready;
    await settle();
    expect([first.owned, second.owned]).toEqual([true, false]);

    const firstTab = { ...alice.ctx, store: ownedStore(alice.store, first) };
    const secondTab = { ...alice.ctx, store: ownedStore(alice.store, second) };
    const sent = await ratchetEncrypt(firstTab, 'dev:bob', 'one');
    const before = alice.store.snapshot();
    await expect(ratchetEncrypt(secondTab, 'dev:bob', 'two')).rejects.toSatisfy((e) =>
      isCryptoFailure(e, 'encryption state owned by another tab'),
    );
    expect(alice.store.snapshot()).toBe(before);

    first.release();
    await second.ready;
    await settle();
    expect([first.owned, second.owned]).toEqual([false, true]);
    const next = await ratchetEncrypt(secondTab, 'dev:bob', 'two');
    expect(next.header.n).toBe(sent.header.n + 1);
  });
});
