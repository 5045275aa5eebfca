import { historyPrefix } from '../vault/keys';

/**
 * The plaintexts of end-to-end encrypted messages this device sent or opened. A ratchet opens a
 * ciphertext only once, so this is how such a message stays readable afterwards.
 */

export interface HistoryVault {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
  removeByPrefix(prefix: string): void;
}

export interface HistoryEntry {
  messageId?: string;
  clientId?: string;
  senderId?: string;
  kind?: string;
  body: string;
  createdAt: string;
  expiresAt?: string;
}

export interface HistoryLookup {
  messageId?: string;
  clientId?: string;
  senderId?: string;
  kind?: string;
}

interface HistoryRecord {
  v: 1;
  ownerId: string;
  conversationId: string;
  entries: HistoryEntry[];
}

export const maxHistoryEntries = 2_000;

export function historyKey(userId: string, conversationId: string): string {
  return `${historyPrefix}${encodeURIComponent(userId)}|${encodeURIComponent(conversationId)}`;
}

function matches(entry: HistoryEntry, lookup: HistoryLookup): boolean {
  const byId = (!!lookup.messageId && entry.messageId === lookup.messageId) || (!!lookup.clientId && entry.clientId === lookup.clientId);
  if (!byId) return false;
  if (lookup.senderId && entry.senderId && lookup.senderId !== entry.senderId) return false;
  return !(lookup.kind && entry.kind && lookup.kind !== entry.kind);
}

function isEntry(value: unknown): value is HistoryEntry {
  const e = value as Record<string, unknown> | null;
  return typeof e === 'object' && e !== null && typeof e['body'] === 'string';
}

function entryTime(entry: HistoryEntry): number {
  const at = Date.parse(entry.createdAt);
  return Number.isFinite(at) ? at : -Infinity;
}

function expired(entry: HistoryEntry, now: number): boolean {
  const at = entry.expiresAt ? Date.parse(entry.expiresAt) : NaN;
  return Number.isFinite(at) && at <= now;
}

export class SecretHistory {
  constructor(
    private readonly vault: HistoryVault,
    private readonly now: () => number = Date.now,
  ) {}

  /** The record's live entries; a corrupt or foreign record is deleted, expired entries are dropped for good. */
  private read(userId: string, conversationId: string): HistoryEntry[] {
    const key = historyKey(userId, conversationId);
    const text = this.vault.get(key);
    if (text === null) return [];
    let record: Partial<HistoryRecord> | null = null;
    try {
      record = JSON.parse(text) as Partial<HistoryRecord>;
    } catch {
      record = null;
    }
    if (!record || record.v !== 1 || record.ownerId !== userId || record.conversationId !== conversationId || !Array.isArray(record.entries)) {
      this.vault.remove(key);
      return [];
    }
    const entries = record.entries.filter(isEntry);
    const live = entries.filter((entry) => !expired(entry, this.now()));
    if (live.length !== record.entries.length) this.write(userId, conversationId, live);
    return live;
  }

  private write(userId: string, conversationId: string, entries: HistoryEntry[]): void {
    const key = historyKey(userId, conversationId);
    if (entries.length === 0) return this.vault.remove(key);
    const record: HistoryRecord = { v: 1, ownerId: userId, conversationId, entries: entries.slice(-maxHistoryEntries) };
    this.vault.set(key, JSON.stringify(record));
  }

  lookup(userId: string, conversationId: string, lookup: HistoryLookup): HistoryEntry | null {
    if (!lookup.messageId && !lookup.clientId) return null;
    const found = this.read(userId, conversationId).filter((entry) => matches(entry, lookup));
    return found.at(-1) ?? null;
  }

  /** The live entry with the latest creation time among those `accept` takes, or null. */
  newest(userId: string, conversationId: string, accept: (entry: HistoryEntry) => boolean): HistoryEntry | null {
    let newest: HistoryEntry | null = null;
    for (const entry of this.read(userId, conversationId)) {
      if (accept(entry) && (newest === null || entryTime(entry) > entryTime(newest))) newest = entry;
    }
    return newest;
  }

  /** Replaces the matching entries by one merged entry (given values win), appended as the newest. */
  upsert(userId: string, conversationId: string, entry: Omit<HistoryEntry, 'createdAt'> & { createdAt?: string }): void {
    if (!entry.messageId && !entry.clientId) return;
    const entries = this.read(userId, conversationId);
    const lookup: HistoryLookup = { ...entry };
    const previous = entries.filter((e) => matches(e, lookup));
    const merged: HistoryEntry = { ...Object.assign({}, ...previous), ...definedOnly(entry) } as HistoryEntry;
    merged.createdAt ||= new Date(this.now()).toISOString();
    this.write(userId, conversationId, [...entries.filter((e) => !previous.includes(e)), merged]);
  }

  remove(userId: string, conversationId: string, lookup: HistoryLookup): void {
    if (!lookup.messageId && !lookup.clientId) return;
    const entries = this.read(userId, conversationId);
    const rest = entries.filter((e) => !matches(e, lookup));
    if (rest.length !== entries.length) this.write(userId, conversationId, rest);
  }

  deleteConversation(userId: string, conversationId: string): void {
    this.vault.remove(historyKey(userId, conversationId));
  }

  deleteAll(userId: string): void {
    this.vault.removeByPrefix(`${historyPrefix}${encodeURIComponent(userId)}|`);
  }
}

function definedOnly<T extends object>(value: T): Partial<T> {
  return Object.fromEntries(Object.entries(value).filter(([, v]) => v !== undefined && v !== '')) as Partial<T>;
}
