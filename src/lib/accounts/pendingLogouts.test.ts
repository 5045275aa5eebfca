import { describe, expect, it } from 'vitest';
import {
  dequeueLogout,
  flushPendingLogouts,
  isLogoutPending,
  normalisePendingLogouts,
  queueLogout,
} from './pendingLogouts';
import { useMemorySlots } from './testing/memorySlots';

const now = 1_800_000_000_000;
const hour = 3_600_000;

describe('normalisePendingLogouts', () => {
  it.each([
    ['not an array', { refreshToken: 'a', queuedAtMs: now }, []],
    ['junk entries', [null, 5, { refreshToken: '' , queuedAtMs: now }, { refreshToken: 'a' }, { refreshToken: 'b', queuedAtMs: Infinity }], []],
    ['a fractional time', [{ refreshToken: 'a', queuedAtMs: now - 0.5 }], [{ refreshToken: 'a', queuedAtMs: now - 1 }]],
    ['an entry 26 hours old (kept until the service answers)', [{ refreshToken: 'a', queuedAtMs: now - 26 * hour }], [{ refreshToken: 'a', queuedAtMs: now - 26 * hour }]],
    ['an entry 2 minutes in the future', [{ refreshToken: 'a', queuedAtMs: now + 120_000 }], [{ refreshToken: 'a', queuedAtMs: now }]],
    [
      'duplicates and disorder',
      [
        { refreshToken: 'b', queuedAtMs: now - 5 },
        { refreshToken: 'a', queuedAtMs: now - 1 },
        { refreshToken: 'b', queuedAtMs: now - 9 },
      ],
      [
        { refreshToken: 'b', queuedAtMs: now - 9 },
        { refreshToken: 'a', queuedAtMs: now - 1 },
      ],
    ],
  ])('cleans %s', (_case, stored, expected) => {
    expect(normalisePendingLogouts(stored, now)).toEqual(expected);
  });
});

describe('the pending logout queue', () => {
  it('queues, answers and dequeues; an empty queue removes the key', () => {
    const { local } = useMemorySlots();
    expect(queueLogout('r1')).toBe(true);
    expect(queueLogout('r2')).toBe(true);
    expect(isLogoutPending('r1')).toBe(true);
    expect(dequeueLogout('r1')).toBe(true);
    expect(isLogoutPending('r1')).toBe(false);
    expect(dequeueLogout('r2')).toBe(true);
    expect(local.entries()).toEqual({});
  });

  it('reports a failed write', () => {
    const { local } = useMemorySlots();
    local.failWrites = true;
    expect(queueLogout('r1')).toBe(false);
  });

  it('flushes in order, keeps failures and shares a running flush', async () => {
    useMemorySlots();
    queueLogout('r1', Date.now() - 3);
    queueLogout('r2', Date.now() - 2);
    queueLogout('r3', Date.now() - 1);
    const sent: string[] = [];
    const send = async (token: string) => {
      sent.push(token);
      if (token === 'r2') throw new Error('offline');
    };
    const [a, b] = await Promise.all([flushPendingLogouts(send), flushPendingLogouts(send)]);
    expect([a, b]).toEqual([2, 2]);
    expect(sent).toEqual(['r1', 'r2', 'r3']);
    expect(isLogoutPending('r2')).toBe(true);
    expect(isLogoutPending('r1') || isLogoutPending('r3')).toBe(false);
  });
});
