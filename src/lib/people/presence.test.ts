import { describe, expect, it } from 'vitest';
import type { Presence } from '../timeline/presence';
import { fetchPresences, parsePresence, peerIds, presenceFrame } from './presence';

describe('presence records', () => {
  it.each<[string, unknown, Presence | null]>([
    ['online with a platform', { state: 'online', platform: 'linux' }, { state: 'online', platform: 'linux' }],
    ['offline with last seen', { state: 'offline', last_seen: '2026-01-01T00:00:00.000Z' }, { state: 'offline', last_seen: '2026-01-01T00:00:00.000Z' }],
    ['empty optional fields are dropped', { state: 'offline', last_seen: '', platform: '' }, { state: 'offline' }],
    ['wrong field types are dropped', { state: 'online', last_seen: 5, platform: null }, { state: 'online' }],
    ['no state', { last_seen: '2026-01-01T00:00:00.000Z' }, null],
    ['not a record', 'online', null],
    ['an array', [], null],
    ['null', null, null],
  ])('%s', (_name, fields, expected) => {
    expect(parsePresence(fields)).toEqual(expected);
  });

  it('a frame names its user; one without a user or state is dropped', () => {
    expect(presenceFrame({ user_id: 'bob', state: 'online', platform: 'ios' })).toEqual({ userId: 'bob', presence: { state: 'online', platform: 'ios' } });
    expect(presenceFrame({ state: 'online' })).toBeNull();
    expect(presenceFrame({ user_id: 'bob' })).toBeNull();
  });

  it('peers are listed once, conversations without one are skipped', () => {
    const peer = (id: string) => ({ id, username: id });
    expect(peerIds([{ id: 'c1', type: 'direct', peer: peer('bob') }, { id: 'c2', type: 'group' }, { id: 'c3', type: 'secret', peer: peer('bob') }, { id: 'c4', type: 'direct', peer: peer('eve') }])).toEqual(['bob', 'eve']);
  });
});

/** A service whose answers the test releases one by one, recording how many were in flight at once. */
function slowService(answers: Record<string, () => unknown>) {
  const waiting: (() => void)[] = [];
  let inFlight = 0;
  let most = 0;
  const asked: string[] = [];
  const fetch = (userId: string) => {
    asked.push(userId);
    inFlight += 1;
    most = Math.max(most, inFlight);
    return new Promise<unknown>((resolve, reject) => {
      waiting.push(() => {
        inFlight -= 1;
        try {
          resolve(answers[userId]!());
        } catch (error) {
          reject(error as Error);
        }
      });
    });
  };
  return {
    fetch,
    asked,
    most: () => most,
    /** Answers every waiting request and lets the workers ask for the next ones. */
    async releaseAll() {
      while (waiting.length > 0) {
        waiting.splice(0).forEach((answer) => answer());
        for (let i = 0; i < 20; i++) await Promise.resolve();
      }
    },
  };
}

describe('fetchPresences', () => {
  const online = () => ({ presence: { state: 'online' } });

  it('asks a few at a time, stores the answers and skips failures and unreadable answers', async () => {
    const service = slowService({
      a: online,
      b: () => {
        throw new Error('404');
      },
      c: () => ({ presence: 'nonsense' }),
      d: () => null,
      e: () => ({ presence: { state: 'offline', last_seen: '2026-01-01T00:00:00.000Z' } }),
      f: online,
    });
    const stored: Record<string, Presence> = {};
    const done = fetchPresences(['a', 'b', 'c', 'd', 'e', 'f'], { fetch: service.fetch, put: (id, p) => (stored[id] = p), current: () => true }, 2);
    await Promise.resolve();
    expect(service.asked).toEqual(['a', 'b']);
    await service.releaseAll();
    await done;
    expect(service.asked).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
    expect(service.most()).toBe(2);
    expect(stored).toEqual({ a: { state: 'online' }, e: { state: 'offline', last_seen: '2026-01-01T00:00:00.000Z' }, f: { state: 'online' } });
  });

  it('once the session ends nothing more is asked and late answers are not stored', async () => {
    const service = slowService({ a: online, b: online, c: online });
    let current = true;
    const stored: string[] = [];
    const done = fetchPresences(['a', 'b', 'c'], { fetch: service.fetch, put: (id) => stored.push(id), current: () => current }, 2);
    await Promise.resolve();
    current = false;
    await service.releaseAll();
    await done;
    expect(service.asked).toEqual(['a', 'b']);
    expect(stored).toEqual([]);
  });

  it('no users, no requests', async () => {
    const service = slowService({});
    await fetchPresences([], { fetch: service.fetch, put: () => undefined, current: () => true });
    expect(service.asked).toEqual([]);
  });
});
