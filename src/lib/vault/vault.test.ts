import { IDBObjectStore } from 'fake-indexeddb';
import { describe, expect, it, vi } from 'vitest';
import { base64Of, installFakeHost, installPlainBrowser } from '../desktop/testing/fakeHostBridge';
import { openKeyValueDatabase, writeRecord } from '../storage/keyValueDatabase';
import { generateLocalKey, sealText } from './sealedRecord';
import { decryptBlob, hostSecret, profile, storedRecord, subtle } from './testing/vaultProfile';
import { vaultDatabaseName } from './vault';

const putSpy = () => vi.spyOn((globalThis.IDBObjectStore ?? IDBObjectStore).prototype, 'put');

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe('vault writes', () => {
  it('keeps a sensitive key out of plain storage and writes an IV-prefixed record 250 ms later', async () => {
    installPlainBrowser();
    const { indexedDB, plain, tab } = await profile();
    const vault = tab();
    await vault.load();
    const before = await storedRecord(indexedDB, 'blob');
    vault.set('calandra.identity', 'secret-identity');
    vault.set('tavu.theme', 'classic');
    expect(plain.entries()).toEqual({ 'tavu.theme': 'classic' });
    expect(vault.get('calandra.identity')).toBe('secret-identity');

    await sleep(100);
    expect(await storedRecord(indexedDB, 'blob')).toEqual(before);
    await sleep(250);
    const blob = (await storedRecord(indexedDB, 'blob')) as Uint8Array;
    const wrap = (await storedRecord(indexedDB, 'wrap')) as CryptoKey;
    expect(wrap.extractable).toBe(false);
    expect(blob.length).toBe(12 + JSON.stringify({ 'calandra.identity': 'secret-identity' }).length + 16);
    expect(await decryptBlob(indexedDB, wrap)).toEqual({ 'calandra.identity': 'secret-identity' });
  });

  it('writes ten changes within 100 ms once', async () => {
    installPlainBrowser();
    const { tab } = await profile();
    const vault = tab();
    await vault.load();
    const put = putSpy();
    for (let i = 0; i < 10; i++) {
      vault.set(`calandra.ratchet.peer${String(i)}`, String(i));
      await sleep(10);
    }
    await sleep(400);
    expect(put).toHaveBeenCalledOnce();
  });

  it('removes plain copies of sensitive keys only once the record holding them is written', async () => {
    installPlainBrowser();
    const { plain, tab } = await profile();
    plain.setItem('calandra.signing', 'legacy-plain');
    const vault = tab();
    await vault.load();
    expect(plain.getItem('calandra.signing')).toBeNull();

    plain.setItem('calandra.prekeys', 'found-later');
    const put = putSpy().mockImplementation(() => {
      throw new DOMException('disk full', 'QuotaExceededError');
    });
    expect(vault.get('calandra.prekeys')).toBe('found-later');
    await vault.flushNow();
    expect(plain.getItem('calandra.prekeys')).toBe('found-later');

    put.mockRestore();
    await vault.flushNow();
    expect(plain.getItem('calandra.prekeys')).toBeNull();
    const reopened = tab();
    await reopened.load();
    expect(reopened.get('calandra.prekeys')).toBe('found-later');
  });

  it.each([
    ['a sensitive prefix', 'calandra.ratchet.'],
    ['a prefix wider than any sensitive one', 'calandra.'],
    ['a prefix inside a sensitive key', 'calandra.ratchet.al'],
  ])('persists removal by %s', async (_case, prefix) => {
    installPlainBrowser();
    const { tab } = await profile();
    const vault = tab();
    await vault.load();
    vault.set('calandra.ratchet.alice', 'a');
    vault.set('tavu.history.v1.x', 'h');
    await vault.flushNow();
    vault.removeByPrefix(prefix);
    await vault.flushNow();
    const reopened = tab();
    await reopened.load();
    expect(reopened.get('calandra.ratchet.alice')).toBeNull();
    expect(reopened.get('tavu.history.v1.x')).toBe('h');
  });

  it('writes a waiting change when the page is hidden, and nothing when none waits', async () => {
    installPlainBrowser();
    const { indexedDB, tab } = await profile();
    const vault = tab({ writeDelayMs: 60_000 });
    await vault.load();
    const put = putSpy();
    await vault.flushPending();
    expect(put).not.toHaveBeenCalled();
    vault.set('tavu.sched.1', 'later');
    await vault.flushPending();
    expect(put).toHaveBeenCalledOnce();
    expect(await decryptBlob(indexedDB, (await storedRecord(indexedDB, 'wrap')) as CryptoKey)).toEqual({ 'tavu.sched.1': 'later' });
  });

  it('two tabs of one slot keep each other’s changes', async () => {
    installPlainBrowser();
    const { tab } = await profile();
    const first = tab();
    const second = tab();
    await first.load();
    await second.load();
    first.set('calandra.ratchet.alice', 'A1');
    second.set('calandra.ratchet.bob', 'B1');
    await first.flushNow();
    await second.flushNow();
    first.remove('calandra.ratchet.alice');
    await first.flushNow();

    expect(first.get('calandra.ratchet.bob')).toBe('B1');
    const third = tab();
    await third.load();
    expect(third.get('calandra.ratchet.alice')).toBeNull();
    expect(third.get('calandra.ratchet.bob')).toBe('B1');
  });

  it('two tabs opening a new profile at once share one key and both keep their changes', async () => {
    installPlainBrowser();
    const { tab } = await profile();
    const first = tab();
    const second = tab();
    await Promise.all([first.load(), second.load()]);
    first.set('calandra.ratchet.alice', 'A1');
    second.set('calandra.ratchet.bob', 'B1');
    expect(await first.commit()).toBe(true);
    expect(await second.commit()).toBe(true);

    const third = tab();
    await third.load();
    expect([third.get('calandra.ratchet.alice'), third.get('calandra.ratchet.bob')]).toEqual(['A1', 'B1']);
  });

  it('never writes over a record that another tab sealed with a key this tab cannot use', async () => {
    installPlainBrowser();
    const { indexedDB, tab } = await profile();
    const vault = tab();
    await vault.load();
    const foreign = await generateLocalKey(subtle);
    const sealed = await sealText(subtle, foreign, JSON.stringify({ 'calandra.identity': 'theirs' }));
    const db = await openKeyValueDatabase(indexedDB, vaultDatabaseName);
    await writeRecord(db, 'blob', sealed);
    db.close();

    vault.set('calandra.ratchet.alice', 'A1');
    expect(await vault.commit()).toBe(false);
    expect(await storedRecord(indexedDB, 'blob')).toEqual(sealed);
  });
});

describe('whole-state operations', () => {
  it('snapshots, replaces and clears the sensitive state', async () => {
    installPlainBrowser();
    const { plain, tab } = await profile();
    plain.setItem('tavu.theme', 'classic');
    const vault = tab();
    await vault.load();
    vault.set('calandra.identity', 'old-id');
    vault.set('calandra.ratchet.bob', 'r');
    expect(vault.snapshot()).toEqual({ 'tavu.theme': 'classic', 'calandra.identity': 'old-id', 'calandra.ratchet.bob': 'r' });

    vault.replaceSensitive({ 'calandra.identity': 'restored-id', 'calandra.signing': 's' });
    await vault.flushNow();
    let reopened = tab();
    await reopened.load();
    expect(reopened.snapshot()).toEqual({ 'tavu.theme': 'classic', 'calandra.identity': 'restored-id', 'calandra.signing': 's' });

    plain.setItem('calandra.prekeys', 'stray plain copy');
    reopened.clearSensitive();
    await reopened.flushNow();
    expect(plain.entries()).toEqual({ 'tavu.theme': 'classic' });
    reopened = tab();
    await reopened.load();
    expect(reopened.snapshot()).toEqual({ 'tavu.theme': 'classic' });
  });
});

describe('vault keys', () => {
  it('moves a record written under the local key to the host key and deletes the local key', async () => {
    installPlainBrowser();
    const { indexedDB, tab } = await profile();
    const web = tab();
    await web.load();
    web.set('calandra.identity', 'id');
    await web.flushNow();

    installFakeHost(() => base64Of(hostSecret));
    const desktop = tab();
    await desktop.load();
    expect(desktop.status()).toBe('ready');
    expect(desktop.get('calandra.identity')).toBe('id');
    expect(await storedRecord(indexedDB, 'wrap')).toBeUndefined();
    const hostKey = await subtle.importKey('raw', hostSecret, 'AES-GCM', false, ['decrypt']);
    expect(await decryptBlob(indexedDB, hostKey)).toEqual({ 'calandra.identity': 'id' });
  });

  it('ignores a 31-byte host secret and uses the local key', async () => {
    const calls = installFakeHost(() => base64Of(hostSecret.subarray(0, 31)));
    const { indexedDB, tab } = await profile();
    const vault = tab();
    await vault.load();
    vault.set('calandra.identity', 'id');
    await vault.flushNow();
    expect(calls.map((c) => c.command)).toEqual(['vault_secret']);
    const wrap = (await storedRecord(indexedDB, 'wrap')) as CryptoKey;
    expect(await decryptBlob(indexedDB, wrap)).toEqual({ 'calandra.identity': 'id' });
  });

  it('keeps a record no key opens, makes no new key and writes nothing', async () => {
    installPlainBrowser();
    const { indexedDB, tab } = await profile();
    const foreign = await generateLocalKey(subtle);
    const sealed = await sealText(subtle, foreign, JSON.stringify({ 'calandra.identity': 'theirs' }));
    const db = await openKeyValueDatabase(indexedDB, vaultDatabaseName);
    await writeRecord(db, 'blob', sealed);
    db.close();

    const vault = tab();
    await vault.load();
    expect(vault.status()).toBe('unopenable');
    expect(vault.get('calandra.identity')).toBeNull();
    vault.set('calandra.identity', 'new');
    await vault.flushNow();
    expect(await storedRecord(indexedDB, 'blob')).toEqual(sealed);
    expect(await storedRecord(indexedDB, 'wrap')).toBeUndefined();
    expect(await decryptBlob(indexedDB, foreign)).toEqual({ 'calandra.identity': 'theirs' });
  });
});

describe('legacy history', () => {
  it('merges a legacy record into the current one on load and removes the legacy key', async () => {
    installPlainBrowser();
    const { plain, tab } = await profile();
    const entries = (ids: string[]) => JSON.stringify({ entries: ids.map((id) => ({ messageId: id, clientId: `c-${id}` })) });
    plain.setItem('calandra.history.v1.u|c', entries(['m1', 'm2', 'm3']));
    plain.setItem('tavu.history.v1.u|c', entries(['m2', 'm4']));
    const vault = tab();
    await vault.load();
    expect(JSON.parse(vault.get('tavu.history.v1.u|c') ?? '')).toEqual(JSON.parse(entries(['m1', 'm3', 'm2', 'm4'])));
    expect(vault.get('calandra.history.v1.u|c')).toBeNull();
    expect(plain.entries()).toEqual({});
  });
});

describe('the encrypted cache', () => {
  it('stores, reads and deletes by prefix', async () => {
    installPlainBrowser();
    const { indexedDB, tab } = await profile();
    const vault = tab();
    await vault.load();
    expect(await vault.cachePut('tavu.cache.v1.u1.c1', 'hello')).toBe(true);
    expect(await vault.cachePut('tavu.cache.v1.u2.c1', 'other')).toBe(true);
    const raw = await storedRecord(indexedDB, 'cache:tavu.cache.v1.u1.c1');
    expect(new TextDecoder().decode(raw as Uint8Array)).not.toContain('hello');
    await vault.cacheDeletePrefix('tavu.cache.v1.u1.');
    expect(await vault.cacheGet('tavu.cache.v1.u1.c1')).toBeNull();
    expect(await vault.cacheGet('tavu.cache.v1.u2.c1')).toBe('other');
  });

  it('without a database keeps sensitive keys in memory and caches nothing', async () => {
    installPlainBrowser();
    const { plain, tab } = await profile();
    const vault = tab({ indexedDB: null });
    await vault.load();
    expect(vault.status()).toBe('memory-only');
    vault.set('calandra.identity', 'id');
    expect(vault.get('calandra.identity')).toBe('id');
    expect(plain.entries()).toEqual({});
    expect(await vault.cachePut('k', 'v')).toBe(false);
    expect(await vault.cacheGet('k')).toBeNull();
  });
});
