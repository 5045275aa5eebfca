import { IDBObjectStore } from 'fake-indexeddb';
import { describe, expect, it, vi } from 'vitest';
import { installPlainBrowser } from '../../desktop/testing/fakeHostBridge';
import { openKeyValueDatabase, writeRecord } from '../../storage/keyValueDatabase';
import { generateLocalKey, sealText } from '../../vault/sealedRecord';
import { decryptBlob, profile, storedRecord, subtle } from '../../vault/testing/vaultProfile';
import { vaultDatabaseName } from '../../vault/vault';
import { isCryptoFailure } from '../errors';
import { identityKey } from '../identity';
import { publishAfterSignIn } from '../keyPublishing';
import type { CryptoContext } from '../secretStore';
import { IDENTITY_KEY, ratchetKey } from '../storageKeys';
import { countingRandom } from '../testing/memorySecretStore';
import { vaultSecretStore } from './vaultSecretStore';

const putSpy = () => vi.spyOn((globalThis.IDBObjectStore ?? IDBObjectStore).prototype, 'put');

async function keyStore() {
  installPlainBrowser();
  const browser = await profile();
  const vault = browser.tab();
  const store = vaultSecretStore(vault);
  const ctx: CryptoContext = { store, random: countingRandom(7) };
  const record = async () => decryptBlob(browser.indexedDB, (await storedRecord(browser.indexedDB, 'wrap')) as CryptoKey);
  return { ...browser, vault, store, ctx, record };
}

const publisher = () => ({ putKeys: vi.fn(async () => ({})), putKeyBundle: vi.fn(async () => ({})), keysStatus: vi.fn() });

describe('key material over the vault', () => {
  it('resolves a change only once the encrypted record holds it', async () => {
    const { store, record } = await keyStore();
    await store.set(ratchetKey('dev:a'), 'state-a');
    await store.set(ratchetKey('dev:b'), 'state-b');
    expect(await record()).toMatchObject({ [ratchetKey('dev:a')]: 'state-a', [ratchetKey('dev:b')]: 'state-b' });

    await store.remove(ratchetKey('dev:a'));
    expect(await record()).not.toHaveProperty(ratchetKey('dev:a'));
    expect(await store.keys('calandra.ratchet.')).toEqual([ratchetKey('dev:b')]);
  });

  it('takes a change back when the write fails, so an unsaved identity is never published', async () => {
    const { store, ctx, record } = await keyStore();
    await store.set(ratchetKey('dev:a'), 'old');
    const put = putSpy().mockImplementation(() => {
      throw new DOMException('disk full', 'QuotaExceededError');
    });
    await expect(store.set(ratchetKey('dev:a'), 'new')).rejects.toSatisfy((e) => isCryptoFailure(e, 'vault write failed'));
    expect(await store.get(ratchetKey('dev:a'))).toBe('old');

    const api = publisher();
    expect(await publishAfterSignIn(ctx, api)).toBe(false);
    expect(api.putKeys).not.toHaveBeenCalled();
    expect(api.putKeyBundle).not.toHaveBeenCalled();
    expect(await store.get(IDENTITY_KEY)).toBeUndefined();

    put.mockRestore();
    expect(await publishAfterSignIn(ctx, api)).toBe(true);
    expect(await record()).toHaveProperty(IDENTITY_KEY);
  });

  it('refuses to read or write over a record no key opens, and creates no identity', async () => {
    installPlainBrowser();
    const browser = await profile();
    const db = await openKeyValueDatabase(browser.indexedDB, vaultDatabaseName);
    const lostKey = await generateLocalKey(subtle);
    await writeRecord(db, 'blob', await sealText(subtle, lostKey, JSON.stringify({ [IDENTITY_KEY]: 'the old identity' })));
    db.close();
    const before = await storedRecord(browser.indexedDB, 'blob');

    const store = vaultSecretStore(browser.tab());
    const unreadable = (e: unknown) => isCryptoFailure(e, 'vault record unreadable');
    await expect(store.get(IDENTITY_KEY)).rejects.toSatisfy(unreadable);
    await expect(store.set(ratchetKey('dev:a'), 'x')).rejects.toSatisfy(unreadable);
    await expect(store.keys('calandra.ratchet.')).rejects.toSatisfy(unreadable);
    await expect(identityKey({ store, random: countingRandom(1) })).rejects.toSatisfy((e) =>
      isCryptoFailure(e, 'identity record unreadable'),
    );
    expect(await storedRecord(browser.indexedDB, 'blob')).toEqual(before);
  });
});
