const backoffUnitMs = 800;
const backoffCapMs = 15_000;

/** The wait before reconnect attempt n (from 1): capped doubling, then ±20 % jitter from r in [0, 1). */
export function reconnectDelay(attempt: number, r: number): number {
  return Math.min(backoffCapMs, backoffUnitMs * 2 ** Math.min(attempt, 4)) * (0.8 + 0.4 * r);
}

/** A "flood.wait" frame's retry_after as milliseconds: 60 s when unusable, clamped to 1 s to 1 h. */
export function retryAfterMs(value: unknown): number {
  const seconds = Number(value);
  const usable = Number.isFinite(seconds) && seconds > 0 ? seconds : 60;
  return Math.min(3600, Math.max(1, usable)) * 1000;
}
