import { allKeys, type RawStore } from '../storage/rawStore';
import { isExemptKey, ownKeyOf, rawKeyOf, databaseSuffix } from './names';

/** A store's operations as the active slot sees them. */
export interface SlotView {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  key(index: number): string | null;
  length(): number;
  clear(): void;
}

export function slotView(slot: number, raw: RawStore): SlotView {
  const ownKeys = () => allKeys(raw).filter((k) => ownKeyOf(slot, k) !== null);
  return {
    getItem: (key) => raw.get(rawKeyOf(slot, String(key))),
    setItem: (key, value) => raw.set(rawKeyOf(slot, String(key)), String(value)),
    removeItem: (key) => raw.remove(rawKeyOf(slot, String(key))),
    key: (index) => {
      const rawKey = ownKeys()[index];
      return rawKey === undefined ? null : ownKeyOf(slot, rawKey);
    },
    length: () => ownKeys().length,
    clear: () => {
      for (const k of ownKeys()) raw.remove(k);
    },
  };
}

/** A storage-change notification as the slot sees it: null when it concerns another slot or a shared key. */
export function slotStorageChange(slot: number, key: string | null): { deliver: boolean; key: string | null } {
  if (key === null) return { deliver: true, key: null };
  if (isExemptKey(key)) return { deliver: false, key: null };
  const own = ownKeyOf(slot, key);
  return own === null ? { deliver: false, key: null } : { deliver: true, key: own };
}

function inheritedGetter(proto: object, name: string): (() => unknown) | undefined {
  for (let p: object | null = proto; p !== null; p = Object.getPrototypeOf(p) as object | null) {
    const getter = Object.getOwnPropertyDescriptor(p, name)?.get;
    if (getter !== undefined) return getter;
  }
  return undefined;
}

type StorageMethods = Pick<Storage, 'getItem' | 'setItem' | 'removeItem' | 'key' | 'clear'>;

function rawOf(original: StorageMethods, lengthOf: (s: Storage) => number, store: Storage): RawStore {
  return {
    get: (k) => original.getItem.call(store, k),
    set: (k, v) => original.setItem.call(store, k, v),
    remove: (k) => original.removeItem.call(store, k),
    keyAt: (i) => original.key.call(store, i),
    count: () => lengthOf(store),
  };
}

/** Replaces the `Storage` methods so every store of the page acts on `slot`'s keys; returns the unwrapped access. */
export function wrapStorageClass(proto: Storage, slot: number): (store: Storage) => RawStore {
  const original: StorageMethods = {
    getItem: proto.getItem,
    setItem: proto.setItem,
    removeItem: proto.removeItem,
    key: proto.key,
    clear: proto.clear,
  };
  const lengthGetter = inheritedGetter(proto, 'length');
  const lengthOf = (s: Storage): number => (lengthGetter ? (lengthGetter.call(s) as number) : 0);
  const unwrapped = (store: Storage) => rawOf(original, lengthOf, store);
  const view = (store: Storage) => slotView(slot, unwrapped(store));
  Object.defineProperties(proto, {
    getItem: { configurable: true, writable: true, value: function (this: Storage, k: string) { return view(this).getItem(k); } },
    setItem: { configurable: true, writable: true, value: function (this: Storage, k: string, v: string) { view(this).setItem(k, v); } },
    removeItem: { configurable: true, writable: true, value: function (this: Storage, k: string) { view(this).removeItem(k); } },
    key: { configurable: true, writable: true, value: function (this: Storage, i: number) { return view(this).key(i); } },
    clear: { configurable: true, writable: true, value: function (this: Storage) { view(this).clear(); } },
    length: { configurable: true, get: function (this: Storage) { return view(this).length(); } },
  });
  return unwrapped;
}

/** Database name operations kept unwrapped for the cross-slot removal. */
export interface RawDatabases {
  deleteDatabase(name: string): IDBOpenDBRequest;
  databases(): Promise<IDBDatabaseInfo[]>;
}

/** Makes open and delete of database D act on D with the slot's suffix. */
export function wrapDatabaseFactory(factory: IDBFactory, slot: number): RawDatabases {
  const proto = Object.getPrototypeOf(factory) as IDBFactory;
  const open = proto.open;
  const deleteDatabase = proto.deleteDatabase;
  const databases = proto.databases as IDBFactory['databases'] | undefined;
  const suffix = databaseSuffix(slot);
  Object.defineProperties(proto, {
    open: {
      configurable: true,
      writable: true,
      value: function (this: IDBFactory, name: string, version?: number) {
        return version === undefined ? open.call(this, name + suffix) : open.call(this, name + suffix, version);
      },
    },
    deleteDatabase: {
      configurable: true,
      writable: true,
      value: function (this: IDBFactory, name: string) {
        return deleteDatabase.call(this, name + suffix);
      },
    },
  });
  return {
    deleteDatabase: (name) => deleteDatabase.call(factory, name),
    databases: () => (databases ? databases.call(factory) : Promise.resolve([])),
  };
}

type StorageListener = (event: StorageEvent) => void;

/** Filters cross-tab storage notifications to the slot's own keys, reported without the prefix. */
export function wrapStorageEvents(target: Window, slot: number): void {
  const add = target.addEventListener.bind(target);
  const remove = target.removeEventListener.bind(target);
  const wrapped = new WeakMap<object, StorageListener>();
  const wrapperFor = (listener: EventListenerOrEventListenerObject): StorageListener => {
    let w = wrapped.get(listener);
    if (w === undefined) {
      const call = typeof listener === 'function' ? listener : (e: Event) => listener.handleEvent(e);
      w = (event: StorageEvent) => {
        const change = slotStorageChange(slot, event.key);
        if (!change.deliver) return;
        if (change.key === event.key) {
          call(event);
          return;
        }
        call(
          new StorageEvent('storage', {
            key: change.key,
            oldValue: event.oldValue,
            newValue: event.newValue,
            url: event.url,
            storageArea: event.storageArea,
          }),
        );
      };
      wrapped.set(listener, w);
    }
    return w;
  };
  target.addEventListener = function (type: string, listener: EventListenerOrEventListenerObject | null, options?: boolean | AddEventListenerOptions) {
    if (type === 'storage' && listener !== null) add(type, wrapperFor(listener) as EventListener, options);
    else if (listener !== null) add(type, listener, options);
  } as Window['addEventListener'];
  target.removeEventListener = function (type: string, listener: EventListenerOrEventListenerObject | null, options?: boolean | EventListenerOptions) {
    if (type === 'storage' && listener !== null) remove(type, (wrapped.get(listener) ?? listener) as EventListener, options);
    else if (listener !== null) remove(type, listener, options);
  } as Window['removeEventListener'];
}
