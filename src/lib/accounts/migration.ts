import type { RawStore } from '../storage/rawStore';

/** Keys older versions wrote under other names: old, new, and whether both values are merged. */
const renamedKeys: ReadonlyArray<readonly [string, string, boolean]> = [
  ['calandra.session', 'tavu.session', false],
  ['calandra.pendingLogouts.v1', 'tavu.pendingLogouts.v1', true],
  ['calandra.favs', 'tavu.favs', true],
];

function parse(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

const isPlainObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Arrays: old elements then new; objects: old members overwritten by new; anything else keeps the new value. */
export function mergeStoredValues(oldText: string, newText: string): string {
  const older = parse(oldText);
  const newer = parse(newText);
  if (Array.isArray(older) && Array.isArray(newer)) return JSON.stringify([...older, ...newer]);
  if (isPlainObject(older) && isPlainObject(newer)) return JSON.stringify({ ...older, ...newer });
  return newText;
}

/** Moves keys written under old names to their current names, in the active slot's namespace. */
export function migrateStorageKeys(store: RawStore): void {
  for (const [oldKey, newKey, merge] of renamedKeys) {
    try {
      const oldValue = store.get(oldKey);
      if (oldValue === null) continue;
      const newValue = store.get(newKey);
      if (newValue === null) store.set(newKey, oldValue);
      else if (merge) store.set(newKey, mergeStoredValues(oldValue, newValue));
      store.remove(oldKey);
    } catch {
      // the next row is still tried
    }
  }
}
