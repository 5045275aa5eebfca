import type { RawStore } from './rawStore';

// Storage never throws to its callers: an unavailable store reads as absent and writes are dropped.

function persistent(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function perTab(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

function guarded(store: () => Storage | null): RawStore & { setChecked(key: string, value: string): boolean } {
  return {
    get(key) {
      try {
        return store()?.getItem(key) ?? null;
      } catch {
        return null;
      }
    },
    set(key, value) {
      this.setChecked(key, value);
    },
    setChecked(key, value) {
      const s = store();
      if (s === null) return false;
      try {
        s.setItem(key, value);
        return true;
      } catch {
        return false;
      }
    },
    remove(key) {
      try {
        store()?.removeItem(key);
      } catch {
        // dropped
      }
    },
    keyAt(index) {
      try {
        return store()?.key(index) ?? null;
      } catch {
        return null;
      }
    },
    count() {
      try {
        return store()?.length ?? 0;
      } catch {
        return 0;
      }
    },
  };
}

/** The page's persistent key-value storage (the active slot's keys once namespacing is installed). */
export const localStore = guarded(persistent);

/** The page's per-tab key-value storage. */
export const tabStore = guarded(perTab);

/** Parses JSON kept under `key`; null when absent or unreadable. */
export function readJson(key: string): unknown {
  const text = localStore.get(key);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}
