import type { Conversation } from '../messages/conversation';
import type { Presence } from '../timeline/presence';

/** How many presence requests run at once while the list loads. */
export const presenceParallelism = 4;

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** A presence record from the service's fields; null when there is no state. */
export function parsePresence(fields: unknown): Presence | null {
  if (typeof fields !== 'object' || fields === null || Array.isArray(fields)) return null;
  const record = fields as Record<string, unknown>;
  const state = text(record['state']);
  if (state === undefined) return null;
  const lastSeen = text(record['last_seen']);
  const platform = text(record['platform']);
  return { state, ...(lastSeen ? { last_seen: lastSeen } : {}), ...(platform ? { platform } : {}) };
}

/** The user and presence a "presence" frame carries; null when either is missing. */
export function presenceFrame(payload: Record<string, unknown>): { userId: string; presence: Presence } | null {
  const userId = text(payload['user_id']);
  const presence = parsePresence(payload);
  return userId && presence ? { userId, presence } : null;
}

/** The distinct peers of the conversations that have one. */
export function peerIds(conversations: readonly Conversation[]): string[] {
  const ids = new Set<string>();
  for (const c of conversations) if (c.peer?.id) ids.add(c.peer.id);
  return [...ids];
}

export interface PresenceFetch {
  /** GET the user's presence: {`presence`: record}. */
  fetch(userId: string): Promise<unknown>;
  /** Stores one answer. */
  put(userId: string, presence: Presence): void;
  /** False once the session that asked has ended: nothing more is asked or stored. */
  current(): boolean;
}

/** Asks for every user's presence, a few at a time; a failed or unreadable answer is skipped. */
export async function fetchPresences(userIds: readonly string[], run: PresenceFetch, parallelism = presenceParallelism): Promise<void> {
  let next = 0;
  const worker = async (): Promise<void> => {
    while (next < userIds.length && run.current()) {
      const userId = userIds[next++]!;
      let answer: unknown;
      try {
        answer = await run.fetch(userId);
      } catch {
        continue;
      }
      const presence = parsePresence((answer as { presence?: unknown } | null)?.presence);
      if (presence && run.current()) run.put(userId, presence);
    }
  };
  await Promise.all(Array.from({ length: Math.min(parallelism, userIds.length) }, worker));
}
