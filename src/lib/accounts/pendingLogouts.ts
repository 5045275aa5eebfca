import { localStore, readJson } from '../storage/local';

/** Refresh tokens whose logout the service has not yet confirmed. */
const pendingLogoutsKey = 'tavu.pendingLogouts.v1';

export interface PendingLogout {
  refreshToken: string;
  queuedAtMs: number;
}

/**
 * The stored queue, cleaned against `now`: oldest first, one entry per token. Entries never expire:
 * a token stays until the service has answered its logout. A time in the future (a clock set back) reads as now.
 */
export function normalisePendingLogouts(value: unknown, now: number): PendingLogout[] {
  if (!Array.isArray(value)) return [];
  const byToken = new Map<string, PendingLogout>();
  for (const raw of value as unknown[]) {
    if (typeof raw !== 'object' || raw === null) continue;
    const { refreshToken, queuedAtMs } = raw as Record<string, unknown>;
    if (typeof refreshToken !== 'string' || refreshToken === '') continue;
    if (typeof queuedAtMs !== 'number' || !Number.isFinite(queuedAtMs)) continue;
    const at = Math.min(Math.floor(queuedAtMs), now);
    const known = byToken.get(refreshToken);
    if (known === undefined || at < known.queuedAtMs) byToken.set(refreshToken, { refreshToken, queuedAtMs: at });
  }
  return [...byToken.values()].sort((a, b) => a.queuedAtMs - b.queuedAtMs);
}

function readQueue(now = Date.now()): PendingLogout[] {
  return normalisePendingLogouts(readJson(pendingLogoutsKey), now);
}

function writeQueue(entries: PendingLogout[]): boolean {
  if (entries.length === 0) {
    localStore.remove(pendingLogoutsKey);
    return localStore.get(pendingLogoutsKey) === null;
  }
  return localStore.setChecked(pendingLogoutsKey, JSON.stringify(entries));
}

export function queueLogout(refreshToken: string, now = Date.now()): boolean {
  const entries = readQueue(now).filter((e) => e.refreshToken !== refreshToken);
  entries.push({ refreshToken, queuedAtMs: now });
  return writeQueue(entries);
}

export function isLogoutPending(refreshToken: string): boolean {
  return readQueue().some((e) => e.refreshToken === refreshToken);
}

export function dequeueLogout(refreshToken: string): boolean {
  return writeQueue(readQueue().filter((e) => e.refreshToken !== refreshToken));
}

/** Sends one queued logout; resolves when the service has answered for good, rejects to keep it queued. */
export type LogoutSender = (refreshToken: string) => Promise<void>;

let running: Promise<number> | null = null;

async function sendAll(send: LogoutSender): Promise<number> {
  let sent = 0;
  for (const entry of readQueue()) {
    try {
      await send(entry.refreshToken);
    } catch {
      continue;
    }
    dequeueLogout(entry.refreshToken);
    sent++;
  }
  return sent;
}

/** Sends every queued logout in order; a failed one stays for a later attempt. One flush at a time per page. */
export function flushPendingLogouts(send: LogoutSender): Promise<number> {
  if (running === null) {
    const flush = sendAll(send);
    running = flush;
    void flush.finally(() => {
      if (running === flush) running = null;
    });
  }
  return running;
}
