import type { Frame } from '../realtime/frame';
import type { RealtimeOutbox } from '../realtime/outbox';
import { localStore } from '../storage/local';

/** Unacknowledged "msg.send" frames of one user, oldest first, kept across reloads. */

export interface OutboxEntry {
  frame: Frame;
  failed?: true;
}

export const outboxKeyPrefix = 'tavu.outbox.v1.';

/** Failed frames beyond what the retry table can hold can never be retried again, so they are pruned. */
export const maxFailedEntries = 256;
/** Waiting frames are never dropped; past this many a new frame is refused and the sender falls back to REST. */
export const maxPendingEntries = 1_000;

export function outboxKey(userId: string): string {
  return outboxKeyPrefix + userId;
}

function isSendFrame(value: unknown): value is Frame {
  if (typeof value !== 'object' || value === null) return false;
  const frame = value as Record<string, unknown>;
  return frame['v'] === 1 && frame['type'] === 'msg.send' && typeof frame['id'] === 'string' && frame['id'] !== '';
}

/** The stored entries; anything unreadable is dropped. Read afresh for every change, since other tabs of the account write here too. */
export function readOutbox(userId: string): OutboxEntry[] {
  const text = localStore.get(outboxKey(userId));
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const entries: OutboxEntry[] = [];
  const seen = new Set<string>();
  for (const item of value as unknown[]) {
    const frame = (item as { frame?: unknown } | null)?.frame;
    if (!isSendFrame(frame) || seen.has(frame.id!)) continue;
    seen.add(frame.id!);
    entries.push((item as { failed?: unknown }).failed === true ? { frame, failed: true } : { frame });
  }
  return entries;
}

/** Keeps the newest failed entries within the bound; waiting entries are all kept. */
function pruned(entries: OutboxEntry[]): OutboxEntry[] {
  let failedLeft = entries.filter((entry) => entry.failed).length - maxFailedEntries;
  if (failedLeft <= 0) return entries;
  return entries.filter((entry) => !(entry.failed && failedLeft-- > 0));
}

function writeOutbox(userId: string, entries: OutboxEntry[]): boolean {
  const key = outboxKey(userId);
  if (entries.length === 0) {
    localStore.remove(key);
    return true;
  }
  return localStore.setChecked(key, JSON.stringify(pruned(entries)));
}

/** Stores a "msg.send" frame last, replacing an entry with its id and keeping that entry's failed mark; false when not stored. */
export function outboxPut(userId: string, frame: Frame): boolean {
  if (!isSendFrame(frame)) return false;
  const entries = readOutbox(userId);
  const previous = entries.find((entry) => entry.frame.id === frame.id);
  const rest = entries.filter((entry) => entry !== previous);
  if (!previous?.failed && rest.filter((entry) => !entry.failed).length >= maxPendingEntries) return false;
  return writeOutbox(userId, [...rest, previous?.failed ? { frame, failed: true } : { frame }]);
}

export function outboxPending(userId: string): Frame[] {
  return readOutbox(userId)
    .filter((entry) => !entry.failed)
    .map((entry) => entry.frame);
}

export function outboxFailed(userId: string): Frame[] {
  return readOutbox(userId)
    .filter((entry) => entry.failed)
    .map((entry) => entry.frame);
}

function changeEntry(userId: string, id: string, change: (entry: OutboxEntry) => OutboxEntry | null): void {
  if (id === '') return;
  const entries = readOutbox(userId);
  if (!entries.some((entry) => entry.frame.id === id)) return;
  writeOutbox(
    userId,
    entries.flatMap((entry) => (entry.frame.id === id ? (change(entry) ?? []) : [entry])),
  );
}

export function outboxMarkFailed(userId: string, id: string): void {
  changeEntry(userId, id, (entry) => ({ frame: entry.frame, failed: true }));
}

export function outboxClearFailed(userId: string, id: string): void {
  changeEntry(userId, id, (entry) => ({ frame: entry.frame }));
}

export function outboxRemove(userId: string, id: string): void {
  changeEntry(userId, id, () => null);
}

/** The outbox of one user as the realtime connection uses it. */
export function persistentOutbox(userId: string): RealtimeOutbox {
  return {
    put: (frame) => outboxPut(userId, frame),
    remove: (id) => outboxRemove(userId, id),
    markFailed: (id) => outboxMarkFailed(userId, id),
    pending: () => outboxPending(userId),
  };
}
