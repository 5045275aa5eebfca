/** The few operations every key-value store offers; slot namespacing and the guarded accessors build on it. */
export interface RawStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
  keyAt(index: number): string | null;
  count(): number;
}

/** All keys of a store, read once (the list may change while a caller walks it). */
export function allKeys(store: RawStore): string[] {
  const keys: string[] = [];
  const n = store.count();
  for (let i = 0; i < n; i++) {
    const key = store.keyAt(i);
    if (key !== null) keys.push(key);
  }
  return keys;
}
