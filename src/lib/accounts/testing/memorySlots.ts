import { vi } from 'vitest';
import { MemoryStorage } from '../../storage/testing/memoryStorage';
import { setSlotRuntime } from '../runtime';

/** Plain in-memory stores as the page's storage, and slot `slot` as this tab's, with a counted reload. */
export function useMemorySlots(slot = 0, raw: Record<string, string> = {}) {
  const local = new MemoryStorage();
  const session = new MemoryStorage();
  for (const [k, v] of Object.entries(raw)) local.setItem(k, v);
  vi.stubGlobal('localStorage', local);
  vi.stubGlobal('sessionStorage', session);
  const reload = vi.fn();
  const deleted: string[] = [];
  setSlotRuntime({
    slot,
    rawLocal: {
      get: (k) => local.getItem(k),
      set: (k, v) => local.setItem(k, v),
      remove: (k) => local.removeItem(k),
      keyAt: (i) => local.key(i),
      count: () => local.length,
    },
    rawDatabases: {
      databases: async () => [{ name: 'tavu-vault', version: 1 }, { name: 'tavu-vault@acct2', version: 1 }, { name: 'tavu-vault@acct12', version: 1 }],
      deleteDatabase: (name) => {
        deleted.push(name);
        const request = {} as IDBOpenDBRequest;
        queueMicrotask(() => request.onsuccess?.call(request, new Event('success')));
        return request;
      },
    },
    reload,
  });
  return { local, session, reload, deleted };
}
