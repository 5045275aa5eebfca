import { sessionKey } from '../session/keys';
import { tabStore } from '../storage/local';
import { allKeys } from '../storage/rawStore';
import { accountsKey, isSlotDatabase, slotPrefix, tabSlotKey } from './names';
import {
  MaxAccountSlots,
  type AccountsRecord,
  clampUnread,
  cleanUserId,
  cutLabel,
  hasSlot,
  nextFreeSlot,
  parseAccounts,
} from './record';
import { currentSlot, slotRuntime } from './runtime';

export function loadAccounts(): AccountsRecord {
  return parseAccounts(slotRuntime().rawLocal.get(accountsKey));
}

export function saveAccounts(record: AccountsRecord): void {
  slotRuntime().rawLocal.set(accountsKey, JSON.stringify(record));
}

export function findSlotByUserId(userId: string): number | null {
  if (userId === '') return null;
  return loadAccounts().slots.find((s) => s.userId === userId)?.slot ?? null;
}

export function switchToSlot(slot: number): void {
  const record = loadAccounts();
  const entry = record.slots.find((s) => s.slot === slot);
  if (entry === undefined) return;
  record.active = slot;
  delete entry.unread;
  saveAccounts(record);
  tabStore.set(tabSlotKey, String(slot));
  slotRuntime().reload();
}

/** Deletes every raw key and database of `slot`; resolves once the database deletions have been answered. */
async function wipeSlotData(slot: number): Promise<void> {
  const { rawLocal, rawDatabases } = slotRuntime();
  const prefix = slotPrefix(slot);
  for (const key of allKeys(rawLocal).filter((k) => k.startsWith(prefix))) rawLocal.remove(key);
  if (rawDatabases === null) return;
  let names: string[];
  try {
    names = (await rawDatabases.databases()).map((d) => d.name ?? '').filter((n) => isSlotDatabase(slot, n));
  } catch {
    return;
  }
  await Promise.all(names.map((name) => deleted(rawDatabases.deleteDatabase(name))));
}

function deleted(request: IDBOpenDBRequest): Promise<void> {
  return new Promise((resolve) => {
    request.onsuccess = () => resolve();
    request.onerror = () => resolve();
    // Another tab still holds it: the deletion stays queued ahead of any later open of that name.
    request.onblocked = () => resolve();
  });
}

/** False when no slot can be added; otherwise switches the tab to the new slot. */
export async function addAccountSlot(): Promise<boolean> {
  const record = loadAccounts();
  if (record.slots.length >= MaxAccountSlots) return false;
  const slot = nextFreeSlot(record);
  if (slot === null) return false;
  // A slot removed while its database was still open may have left data behind: never hand it to a new account.
  await wipeSlotData(slot);
  const fresh = loadAccounts();
  if (fresh.slots.length >= MaxAccountSlots || hasSlot(fresh, slot)) return false;
  fresh.slots.push({ slot, label: '' });
  saveAccounts(fresh);
  switchToSlot(slot);
  return true;
}

export async function removeAccountSlot(slot: number): Promise<void> {
  if (slot === 0 || slot === currentSlot()) return;
  await wipeSlotData(slot);
  const record = loadAccounts();
  record.slots = record.slots.filter((s) => s.slot !== slot);
  if (record.active === slot) record.active = 0;
  saveAccounts(record);
}

export function updateCurrentSlotIdentity(label: string, userId?: string): void {
  const record = loadAccounts();
  const entry = record.slots.find((s) => s.slot === currentSlot());
  if (entry === undefined) return;
  const nextLabel = cutLabel(label);
  const nextUserId = userId === undefined ? entry.userId : cleanUserId(userId);
  if (entry.label === nextLabel && entry.userId === nextUserId && entry.unread === undefined) return;
  entry.label = nextLabel;
  if (nextUserId === undefined) delete entry.userId;
  else entry.userId = nextUserId;
  delete entry.unread;
  saveAccounts(record);
}

/** The account switcher's label: "Ada (@ada)", or the username alone in both places when there is no display name. */
export function slotLabelFor(displayName: string, username: string): string {
  return `${displayName.trim() === '' ? username : displayName} (@${username})`;
}

export function setSlotUnread(slot: number, n: number, mode: 'inc' | 'set' = 'inc'): void {
  const record = loadAccounts();
  const entry = record.slots.find((s) => s.slot === slot);
  if (entry === undefined) return;
  const previous = entry.unread ?? 0;
  const next = clampUnread(mode === 'inc' ? previous + n : n);
  if (next === previous) return;
  if (next === 0) delete entry.unread;
  else entry.unread = next;
  saveAccounts(record);
}

export interface SignedInSlot {
  slot: number;
  label: string;
  accessToken: string;
  userId: string;
}

export function otherSignedInSlots(): SignedInSlot[] {
  const { rawLocal } = slotRuntime();
  const own = currentSlot();
  const found: SignedInSlot[] = [];
  for (const entry of loadAccounts().slots) {
    if (entry.slot === own) continue;
    try {
      const session = JSON.parse(rawLocal.get(slotPrefix(entry.slot) + sessionKey) ?? '') as {
        access_token?: unknown;
        user?: { id?: unknown };
      };
      const token = session.access_token;
      const userId = session.user?.id;
      if (typeof token === 'string' && token !== '' && typeof userId === 'string' && userId !== '') {
        found.push({ slot: entry.slot, label: entry.label, accessToken: token, userId });
      }
    } catch {
      // an unreadable session is skipped
    }
  }
  return found;
}
