import type { CacheVault } from '../cacheVault';

/** A cache vault in memory; `failing` makes every call fail as an unavailable database would. */
export function memoryCacheVault(): CacheVault & { records: Map<string, string>; failing: boolean } {
  const records = new Map<string, string>();
  const vault = {
    records,
    failing: false,
    put: (key: string, text: string) => {
      if (vault.failing) return Promise.reject(new Error('database closed'));
      records.set(key, text);
      return Promise.resolve(true);
    },
    get: (key: string) => (vault.failing ? Promise.reject(new Error('database closed')) : Promise.resolve(records.get(key) ?? null)),
    deletePrefix: (prefix: string) => {
      for (const key of [...records.keys()]) if (key.startsWith(prefix)) records.delete(key);
      return Promise.resolve();
    },
  };
  return vault;
}
