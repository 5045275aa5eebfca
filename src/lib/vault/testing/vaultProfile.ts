// One browser profile's vault as tests drive it: shared databases and plain storage, a tab per `Vault`.
import { IDBFactory } from 'fake-indexeddb';
import { fetchHostVaultSecret } from '../../desktop';
import { openKeyValueDatabase, readRecord } from '../../storage/keyValueDatabase';
import type { RawStore } from '../../storage/rawStore';
import { MemoryStorage } from '../../storage/testing/memoryStorage';
import { openText } from '../sealedRecord';
import { Vault, vaultDatabaseName, type VaultDeps } from '../vault';

export const subtle = globalThis.crypto.subtle;
export const hostSecret = Uint8Array.from({ length: 32 }, (_, i) => i + 1);

function memoryStore(storage: MemoryStorage): RawStore {
  return {
    get: (k) => storage.getItem(k),
    set: (k, v) => storage.setItem(k, v),
    remove: (k) => storage.removeItem(k),
    keyAt: (i) => storage.key(i),
    count: () => storage.length,
  };
}

/** One browser profile: a database factory and a plain store shared by all its tabs. */
export async function profile() {
  const indexedDB = await freshDatabases();
  const plain = new MemoryStorage();
  const tab = (overrides: Partial<VaultDeps> = {}) =>
    new Vault({
      indexedDB,
      subtle,
      hostSecret: fetchHostVaultSecret,
      plain: memoryStore(plain),
      locks: null,
      lockName: 'tavu.vault.write',
      writeDelayMs: 250,
      ...overrides,
    });
  return { indexedDB, plain, tab };
}

export async function storedRecord(indexedDB: IDBFactory, key: string): Promise<unknown> {
  const db = await openKeyValueDatabase(indexedDB, vaultDatabaseName);
  try {
    return await readRecord(db, key);
  } finally {
    db.close();
  }
}

export async function decryptBlob(indexedDB: IDBFactory, key: CryptoKey): Promise<Record<string, string> | null> {
  const text = await openText(subtle, key, await storedRecord(indexedDB, 'blob'));
  return text === null ? null : (JSON.parse(text) as Record<string, string>);
}

/** In a browser the real IndexedDB, emptied; under Node an in-memory one. */
async function freshDatabases(): Promise<IDBFactory> {
  const real = globalThis.indexedDB as IDBFactory | undefined;
  if (real === undefined) return new IDBFactory();
  await new Promise((resolve, reject) => {
    const request = real.deleteDatabase(vaultDatabaseName);
    request.onsuccess = resolve;
    request.onerror = reject;
  });
  return real;
}
