import type { SecretStore } from '../secretStore';

/** In-memory vault stand-in; `snapshot` lets tests prove a failed operation wrote nothing. */
export class MemorySecretStore implements SecretStore {
  readonly entries = new Map<string, string>();
  readonly unreadable = new Set<string>();
  failWrites = false;

  get(key: string): Promise<string | undefined> {
    if (this.unreadable.has(key)) return Promise.reject(new Error(`vault record ${key} unreadable`));
    return Promise.resolve(this.entries.get(key));
  }

  set(key: string, value: string): Promise<void> {
    if (this.failWrites) return Promise.reject(new Error('vault write failed'));
    this.entries.set(key, value);
    return Promise.resolve();
  }

  remove(key: string): Promise<void> {
    if (this.failWrites) return Promise.reject(new Error('vault write failed'));
    this.entries.delete(key);
    return Promise.resolve();
  }

  keys(prefix: string): Promise<string[]> {
    return Promise.resolve([...this.entries.keys()].filter((k) => k.startsWith(prefix)));
  }

  snapshot(): string {
    return JSON.stringify([...this.entries].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
  }
}

/** A deterministic byte stream for reproducible keys in tests (not random, never used outside tests). */
export function countingRandom(seed = 1): (length: number) => Uint8Array {
  let counter = seed;
  return (length) => {
    const out = new Uint8Array(length);
    for (let i = 0; i < length; i++) {
      counter = (counter * 1103515245 + 12345) >>> 0;
      out[i] = counter >>> 24;
    }
    return out;
  };
}
