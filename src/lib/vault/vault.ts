import type { RawStore } from '../storage/rawStore';
import { allKeys } from '../storage/rawStore';
import { addRecordOnce, deleteRecord, openKeyValueDatabase, readRecord, recordKeys, writeRecord } from '../storage/keyValueDatabase';
import { mergeHistory } from './historyMerge';
import { historyPrefix, isVaultKey, legacyHistoryPrefix } from './keys';
import { generateLocalKey, importHostKey, openText, sealText } from './sealedRecord';

/** The vault's database; the account slot's suffix is added by the slot namespace. */
export const vaultDatabaseName = 'tavu-vault';
const blobRecord = 'blob';
const wrapRecord = 'wrap';
const cachePrefix = 'cache:';

export interface VaultDeps {
  indexedDB: IDBFactory | null;
  subtle: SubtleCrypto | null;
  /** The desktop host's 32-byte installation secret, or null. */
  hostSecret: () => Promise<Uint8Array | null>;
  plain: RawStore;
  locks: LockManager | null;
  /** Web Lock name under which this slot's record is rewritten. */
  lockName: string;
  writeDelayMs: number;
}

/**
 * - `memory-only`: no database or no AES-GCM here; sensitive keys live only in memory.
 * - `unopenable`: a stored record no available key opens; it is kept untouched and nothing is written this run.
 */
export type VaultStatus = 'unloaded' | 'ready' | 'memory-only' | 'unopenable';

export class Vault {
  /** Storage key → value; null marks a key known to be absent. */
  private readonly memory = new Map<string, string | null>();
  /** Sensitive entries as last read from or written to the record. */
  private persisted = new Map<string, string>();
  /** Sensitive keys changed here since the record was last written. */
  private readonly dirty = new Set<string>();
  /** Plain-storage copies to remove once the record holding their values is written. */
  private readonly plainDrops = new Set<string>();
  private db: IDBDatabase | null = null;
  private key: CryptoKey | null = null;
  /** The local key a record being moved to the host key was last written under. */
  private migratingFrom: CryptoKey | null = null;
  private writable = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private chain: Promise<void> = Promise.resolve();
  private loading: Promise<void> | null = null;
  private state: VaultStatus = 'unloaded';

  constructor(private readonly deps: VaultDeps) {}

  status(): VaultStatus {
    return this.state;
  }

  load(): Promise<void> {
    this.loading ??= this.open().catch(() => {
      this.state = 'memory-only';
    });
    return this.loading;
  }

  get(key: string): string | null {
    if (this.memory.has(key)) return this.memory.get(key) ?? null;
    const value = this.deps.plain.get(key);
    if (value !== null && isVaultKey(key)) {
      this.memory.set(key, value);
      this.markChanged(key);
      this.plainDrops.add(key);
    }
    return value;
  }

  set(key: string, value: string): void {
    this.memory.set(key, value);
    if (isVaultKey(key)) {
      this.plainDrops.add(key);
      this.markChanged(key);
    } else {
      this.deps.plain.set(key, value);
    }
  }

  remove(key: string): void {
    this.memory.set(key, null);
    this.deps.plain.remove(key);
    if (isVaultKey(key)) this.markChanged(key);
  }

  removeByPrefix(prefix: string): void {
    const keys = new Set<string>([
      ...[...this.memory.keys()].filter((k) => k.startsWith(prefix)),
      ...allKeys(this.deps.plain).filter((k) => k.startsWith(prefix)),
      ...[...this.persisted.keys()].filter((k) => k.startsWith(prefix)),
    ]);
    for (const key of keys) this.remove(key);
  }

  snapshot(): Record<string, string> {
    const all: Record<string, string> = {};
    for (const key of allKeys(this.deps.plain)) {
      const value = this.deps.plain.get(key);
      if (value !== null && !this.memory.has(key)) all[key] = value;
    }
    for (const [key, value] of this.memory) if (value !== null) all[key] = value;
    return all;
  }

  replaceSensitive(entries: Record<string, string>): void {
    for (const key of this.sensitiveKeysKnown()) this.remove(key);
    for (const [key, value] of Object.entries(entries)) this.set(key, value);
  }

  clearSensitive(): void {
    for (const key of this.sensitiveKeysKnown()) this.remove(key);
    for (const key of allKeys(this.deps.plain).filter(isVaultKey)) this.deps.plain.remove(key);
    void this.flushNow();
  }

  /** Cancels the delayed write and writes at once. */
  async flushNow(): Promise<void> {
    await this.commit();
  }

  /**
   * Writes at once and tells whether the record now holds every change made before the call.
   * Without a database the page's memory is the whole store, so there is nothing to confirm.
   */
  commit(): Promise<boolean> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.state === 'memory-only') return Promise.resolve(true);
    const written = this.chain.then(() => this.writeSensitive());
    this.chain = written.then(() => undefined);
    return written;
  }

  /** Every key currently held under `prefix`, sensitive or plain. */
  keys(prefix: string): string[] {
    return Object.keys(this.snapshot()).filter((k) => k.startsWith(prefix));
  }

  /** Writes at once only when a delayed write is waiting (the page is being hidden or closed). */
  flushPending(): Promise<void> {
    return this.timer === null ? this.chain : this.flushNow();
  }

  async cachePut(key: string, text: string): Promise<boolean> {
    await this.loading;
    const { db, key: cryptoKey } = this;
    if (db === null || cryptoKey === null || this.deps.subtle === null) return false;
    try {
      await writeRecord(db, cachePrefix + key, await sealText(this.deps.subtle, cryptoKey, text));
      return true;
    } catch {
      return false;
    }
  }

  async cacheGet(key: string): Promise<string | null> {
    await this.loading;
    const { db, key: cryptoKey } = this;
    if (db === null || cryptoKey === null || this.deps.subtle === null) return null;
    try {
      return await openText(this.deps.subtle, cryptoKey, await readRecord(db, cachePrefix + key));
    } catch {
      return null;
    }
  }

  async cacheDeletePrefix(prefix: string): Promise<void> {
    await this.loading;
    const db = this.db;
    if (db === null) return;
    try {
      for (const key of await recordKeys(db)) if (key.startsWith(cachePrefix + prefix)) await deleteRecord(db, key);
    } catch {
      // a cache that cannot be cleared now is cleared by the next sign-out
    }
  }

  private sensitiveKeysKnown(): string[] {
    return [...new Set([...this.memory.keys(), ...this.persisted.keys()])].filter(isVaultKey);
  }

  private markChanged(key: string): void {
    this.dirty.add(key);
    if (!this.writable) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flushNow(), this.deps.writeDelayMs);
  }

  private async open(): Promise<void> {
    const { indexedDB, subtle } = this.deps;
    if (indexedDB === null || subtle === null) {
      this.state = 'memory-only';
      return;
    }
    const db = await openKeyValueDatabase(indexedDB, vaultDatabaseName);
    // Let another tab delete this database (account slot removal) instead of blocking it.
    db.onversionchange = () => {
      db.close();
      this.db = null;
      this.writable = false;
    };
    this.db = db;
    const hostKey = await this.hostKey(subtle);
    const stored = await readRecord(db, wrapRecord);
    const wrapKey = stored instanceof CryptoKey ? stored : null;
    const blob = await readRecord(db, blobRecord);

    let key = hostKey ?? wrapKey;
    let migrated = false;
    let changed = false;
    if (blob === undefined) {
      if (key === null) {
        // Two tabs opening a new profile at once must end up with one key, not one each.
        const candidate = await generateLocalKey(subtle);
        const kept = await addRecordOnce(db, wrapRecord, candidate);
        key = kept instanceof CryptoKey ? kept : candidate;
        // A stored value that is no key at all is replaced.
        if (!(kept instanceof CryptoKey)) await writeRecord(db, wrapRecord, candidate);
      }
      for (const k of allKeys(this.deps.plain)) {
        if (!isVaultKey(k) && !k.startsWith(legacyHistoryPrefix)) continue;
        const value = this.deps.plain.get(k);
        if (value === null) continue;
        this.memory.set(k, value);
        this.dirty.add(k);
        this.plainDrops.add(k);
      }
      changed = true;
    } else {
      let text = key === null ? null : await openText(subtle, key, blob);
      if (text === null && wrapKey !== null && wrapKey !== key) {
        text = await openText(subtle, wrapKey, blob);
        migrated = text !== null;
        if (migrated) this.migratingFrom = wrapKey;
      }
      const entries = text === null ? null : parseEntries(text);
      this.key = key;
      if (entries === null) {
        this.state = 'unopenable';
        return;
      }
      for (const [k, v] of entries) this.memory.set(k, v);
      this.persisted = entries;
      if (migrated) for (const k of entries.keys()) this.dirty.add(k);
      // The record holds these values: plain copies can go.
      for (const k of entries.keys()) this.deps.plain.remove(k);
    }
    this.key = key;
    changed = this.migrateLegacyHistory() || changed;
    this.writable = true;
    this.state = 'ready';
    const written = changed || migrated ? await this.commit() : false;
    if (migrated && written) {
      this.migratingFrom = null;
      await deleteRecord(db, wrapRecord).catch(() => undefined);
    }
  }

  private async hostKey(subtle: SubtleCrypto): Promise<CryptoKey | null> {
    try {
      const secret = await this.deps.hostSecret();
      return secret === null ? null : await importHostKey(subtle, secret);
    } catch {
      return null;
    }
  }

  private migrateLegacyHistory(): boolean {
    let changed = false;
    for (const [key, value] of [...this.memory]) {
      if (!key.startsWith(legacyHistoryPrefix) || value === null) continue;
      const current = historyPrefix + key.slice(legacyHistoryPrefix.length);
      this.memory.set(current, mergeHistory(value, this.memory.get(current) ?? null));
      this.memory.delete(key);
      this.dirty.add(current);
      this.dirty.add(key);
      this.plainDrops.add(key);
      changed = true;
    }
    return changed;
  }

  private async writeSensitive(): Promise<boolean> {
    const { db, key } = this;
    const subtle = this.deps.subtle;
    if (!this.writable || db === null || key === null || subtle === null) return false;
    const changed = new Set(this.dirty);
    const drops = new Set(this.plainDrops);
    this.dirty.clear();
    this.plainDrops.clear();
    try {
      await this.underLock(async () => {
        // Another tab of this slot may have written since: keep its changes, apply ours over them.
        const theirs = await this.currentRecord(db, key, subtle);
        const result = new Map(theirs);
        for (const k of changed) {
          const value = this.memory.get(k);
          if (value === null || value === undefined || !isVaultKey(k)) result.delete(k);
          else result.set(k, value);
        }
        await writeRecord(db, blobRecord, await sealText(subtle, key, JSON.stringify(Object.fromEntries(result))));
        for (const [k, v] of result) if (!this.dirty.has(k)) this.memory.set(k, v);
        for (const k of this.persisted.keys()) if (!result.has(k) && !this.dirty.has(k)) this.memory.set(k, null);
        this.persisted = result;
      });
    } catch {
      for (const k of changed) this.dirty.add(k);
      for (const k of drops) this.plainDrops.add(k);
      return false;
    }
    // Only now is it safe to forget the plain copies.
    for (const k of drops) this.deps.plain.remove(k);
    return true;
  }

  /** The record as stored now; one this tab's key cannot open is never written over. */
  private async currentRecord(db: IDBDatabase, key: CryptoKey, subtle: SubtleCrypto): Promise<Map<string, string>> {
    const stored = await readRecord(db, blobRecord);
    if (stored === undefined) return this.persisted;
    let text = await openText(subtle, key, stored);
    if (text === null && this.migratingFrom !== null) text = await openText(subtle, this.migratingFrom, stored);
    const entries = parseEntries(text ?? '');
    if (entries === null) throw new Error('the stored record is sealed with another key');
    return entries;
  }

  private underLock(work: () => Promise<void>): Promise<void> {
    const locks = this.deps.locks;
    return locks === null ? work() : (locks.request(this.deps.lockName, work) as Promise<void>);
  }
}

function parseEntries(text: string): Map<string, string> | null {
  try {
    const parsed = JSON.parse(text) as unknown;
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
    const entries = new Map<string, string>();
    for (const [k, v] of Object.entries(parsed as Record<string, unknown>)) if (typeof v === 'string') entries.set(k, v);
    return entries;
  } catch {
    return null;
  }
}
