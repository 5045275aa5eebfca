/** A local object database with one store "kv" of out-of-line string keys. */

const storeName = 'kv';

function done<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('database request failed'));
  });
}

export function openKeyValueDatabase(factory: IDBFactory, name: string): Promise<IDBDatabase> {
  const request = factory.open(name, 1);
  request.onupgradeneeded = () => {
    if (!request.result.objectStoreNames.contains(storeName)) request.result.createObjectStore(storeName);
  };
  return done(request);
}

export function readRecord(db: IDBDatabase, key: string): Promise<unknown> {
  return done(db.transaction(storeName, 'readonly').objectStore(storeName).get(key));
}

/** Resolves once the write is committed, so a caller may act on its success. */
export function writeRecord(db: IDBDatabase, key: string, value: unknown): Promise<void> {
  return committed(db, (store) => store.put(value, key));
}

/** Writes `value` unless a record is already there, in one transaction; answers what is stored afterwards. */
export function addRecordOnce(db: IDBDatabase, key: string, value: unknown): Promise<unknown> {
  let stored: unknown = value;
  return committed(db, (store) => {
    const read = store.get(key);
    read.onsuccess = () => {
      if (read.result === undefined) store.put(value, key);
      else stored = read.result;
    };
  }).then(() => stored);
}

export function deleteRecord(db: IDBDatabase, key: string): Promise<void> {
  return committed(db, (store) => store.delete(key));
}

export async function recordKeys(db: IDBDatabase): Promise<string[]> {
  const keys = await done(db.transaction(storeName, 'readonly').objectStore(storeName).getAllKeys());
  return keys.filter((k): k is string => typeof k === 'string');
}

function committed(db: IDBDatabase, change: (store: IDBObjectStore) => void): Promise<void> {
  return new Promise((resolve, reject) => {
    const tx = db.transaction(storeName, 'readwrite');
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error('database write failed'));
    tx.onabort = () => reject(tx.error ?? new Error('database write aborted'));
    change(tx.objectStore(storeName));
  });
}
