/** How a slot's storage keys and database names are told apart from other slots'. */

/** Raw storage keys shared by all slots and never prefixed. */
export const accountsKey = 'tavu.accounts.v1';
export const tabSlotKey = 'tavu.accounts.tab';

const slotMark = '@acct';

export function isExemptKey(key: string): boolean {
  return key === accountsKey || key === tabSlotKey;
}

export function slotPrefix(slot: number): string {
  return slot === 0 ? '' : `${slotMark}${slot}/`;
}

export function databaseSuffix(slot: number): string {
  return slot === 0 ? '' : `${slotMark}${slot}`;
}

/** The raw key under which `slot` keeps `key`. */
export function rawKeyOf(slot: number, key: string): string {
  return isExemptKey(key) ? key : slotPrefix(slot) + key;
}

/** The key as `slot` sees it, or null when the raw key is not one of the slot's own. */
export function ownKeyOf(slot: number, rawKey: string): string | null {
  if (isExemptKey(rawKey)) return null;
  if (slot === 0) return rawKey.startsWith(slotMark) ? null : rawKey;
  const prefix = slotPrefix(slot);
  return rawKey.startsWith(prefix) ? rawKey.slice(prefix.length) : null;
}

/** Whether `name` is one of `slot`'s databases (slot 0 never matches: its databases carry no suffix). */
export function isSlotDatabase(slot: number, name: string): boolean {
  return slot !== 0 && name.endsWith(databaseSuffix(slot));
}
