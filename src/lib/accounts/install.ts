import { localStore, tabStore } from '../storage/local';
import type { RawStore } from '../storage/rawStore';
import { accountsKey, tabSlotKey } from './names';
import { wrapDatabaseFactory, wrapStorageClass, wrapStorageEvents } from './namespace';
import { hasSlot, parseAccounts } from './record';
import { plainDatabases, setSlotRuntime } from './runtime';

export interface SlotInstallEnv {
  window: Window;
  reload: () => void;
}

/** Which slot a tab shows: its own tab slot, a notification's `acct_uid`, else the record's active slot. */
export function chooseSlot(accountsText: string | null, tabSlotText: string | null, search: string): { slot: number; writeTab: boolean } {
  const record = parseAccounts(accountsText);
  let candidate = tabSlotText !== null && /^\d+$/.test(tabSlotText) ? Number(tabSlotText) : record.active;
  let writeTab = false;
  const uid = new URLSearchParams(search).get('acct_uid');
  if (uid !== null && uid !== '') {
    const match = record.slots.find((s) => s.userId === uid);
    if (match !== undefined) {
      candidate = match.slot;
      writeTab = true;
    }
  }
  return { slot: hasSlot(record, candidate) ? candidate : record.active, writeTab };
}

/**
 * Installs the account-slot namespace before any other code touches storage.
 * A single-account installation keeps plain keys and database names.
 */
export function installAccountSlots({ window, reload }: SlotInstallEnv): number {
  let accountsText: string | null;
  try {
    accountsText = window.localStorage.getItem(accountsKey);
  } catch {
    return 0;
  }
  const { slot, writeTab } = chooseSlot(accountsText, tabStore.get(tabSlotKey), window.location.search);
  if (writeTab) tabStore.set(tabSlotKey, String(slot));
  const record = parseAccounts(accountsText);
  if (slot === 0 && record.slots.length === 1) {
    setSlotRuntime({ slot, rawLocal: localStore, rawDatabases: plainDatabases(), reload });
    return slot;
  }
  const unwrapped = wrapStorageClass(Object.getPrototypeOf(window.localStorage) as Storage, slot);
  const rawLocal: RawStore = unwrapped(window.localStorage);
  const rawDatabases = window.indexedDB ? wrapDatabaseFactory(window.indexedDB, slot) : null;
  // Registered before the filter: the accounts record is a shared key the slot's own listeners never see.
  window.addEventListener('storage', (event) => {
    if (event.key === accountsKey && slot !== 0 && !hasSlot(parseAccounts(event.newValue), slot)) reload();
  });
  wrapStorageEvents(window, slot);
  setSlotRuntime({ slot, rawLocal, rawDatabases, reload });
  return slot;
}
