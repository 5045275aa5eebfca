import type { Message } from './message';

/**
 * When a message disappears, as ISO text: its own `expires_at`, else its creation time plus the
 * conversation's timer. Live frames carry no expiry, so this is how such a message learns it.
 */
export function expiresAtOf(message: Pick<Message, 'expires_at' | 'created_at'>, conversation: { disappear_sec?: unknown }): string | undefined {
  if (message.expires_at) return message.expires_at;
  const seconds = Number(conversation.disappear_sec);
  const created = Date.parse(message.created_at);
  return seconds > 0 && Number.isFinite(created) ? new Date(created + seconds * 1000).toISOString() : undefined;
}

/** The time (ms) a message disappears, or null when it never does or its time cannot be read. */
export function expiryOf(message: Pick<Message, 'expires_at'>): number | null {
  if (!message.expires_at) return null;
  const at = Date.parse(message.expires_at);
  return Number.isFinite(at) ? at : null;
}

// Lists never change in place, so each list's soonest expiry is worked out once.
const soonestByList = new WeakMap<readonly Message[], number | null>();

function soonestIn(list: readonly Message[]): number | null {
  const known = soonestByList.get(list);
  if (known !== undefined) return known;
  let soonest: number | null = null;
  for (const message of list) {
    const at = expiryOf(message);
    if (at !== null && (soonest === null || at < soonest)) soonest = at;
  }
  soonestByList.set(list, soonest);
  return soonest;
}

/** The soonest expiry among the loaded messages of every conversation, or null. */
export function soonestExpiry(messages: Readonly<Record<string, readonly Message[]>>): number | null {
  let soonest: number | null = null;
  for (const list of Object.values(messages)) {
    const at = soonestIn(list);
    if (at !== null && (soonest === null || at < soonest)) soonest = at;
  }
  return soonest;
}

/** The lists without their messages expired at `now`; only the conversations that lost one are in the result. */
export function withoutExpired(messages: Readonly<Record<string, Message[]>>, now: number): Record<string, Message[]> {
  const changed: Record<string, Message[]> = {};
  for (const [id, list] of Object.entries(messages)) {
    const soonest = soonestIn(list);
    if (soonest === null || soonest > now) continue;
    changed[id] = list.filter((message) => {
      const at = expiryOf(message);
      return at === null || at > now;
    });
  }
  return changed;
}

// Timers run at most this far ahead (the platform's limit is about 24.8 days); a longer wait re-arms.
const longestWaitMs = 2 ** 31 - 1;

/**
 * One timer for the soonest of many expiries: arming again replaces the previous time, so a
 * thousand disappearing messages cost one timer, not a thousand.
 */
export class ExpiryTimer {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private armedFor: number | null = null;

  constructor(
    private readonly now: () => number,
    private readonly fire: () => void,
  ) {}

  arm(at: number | null): void {
    if (at === this.armedFor) return;
    this.cancel();
    if (at === null) return;
    this.armedFor = at;
    const wait = Math.max(0, at - this.now());
    this.timer = setTimeout(
      () => {
        this.timer = null;
        this.armedFor = null;
        if (wait > longestWaitMs) this.arm(at);
        else this.fire();
      },
      Math.min(wait, longestWaitMs),
    );
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.armedFor = null;
  }
}
