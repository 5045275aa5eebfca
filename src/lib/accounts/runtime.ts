import { localStore } from '../storage/local';
import type { RawStore } from '../storage/rawStore';
import type { RawDatabases } from './namespace';

/** What the start-up installation fixed for the life of the page. */
export interface SlotRuntime {
  slot: number;
  /** Persistent storage without any slot prefix, for the operations that look across slots. */
  rawLocal: RawStore;
  rawDatabases: RawDatabases | null;
  reload: () => void;
}

export function plainDatabases(): RawDatabases | null {
  const factory = globalThis.indexedDB as IDBFactory | undefined;
  if (factory === undefined) return null;
  return {
    deleteDatabase: (name) => factory.deleteDatabase(name),
    databases: () => (typeof factory.databases === 'function' ? factory.databases() : Promise.resolve([])),
  };
}

let runtime: SlotRuntime | null = null;

export function setSlotRuntime(next: SlotRuntime): void {
  runtime = next;
}

/** The installed runtime; before installation (tests, tools) the plain stores of slot 0. */
export function slotRuntime(): SlotRuntime {
  if (runtime === null) {
    runtime = { slot: 0, rawLocal: localStore, rawDatabases: plainDatabases(), reload: () => globalThis.location?.reload() };
  }
  return runtime;
}

/** The tab slot chosen at start-up. */
export function currentSlot(): number {
  return slotRuntime().slot;
}
