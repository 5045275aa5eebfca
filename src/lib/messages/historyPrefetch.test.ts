import { describe, expect, it } from 'vitest';
import type { Conversation } from './conversation';
import { HistoryPrefetch, prefetchPagesPerConversation, type PrefetchRun } from './historyPrefetch';
import type { Message } from './message';
import { MessageCache } from './messageCache';
import { memoryCacheVault } from './testing/cacheVault';

const group = (id: string): Conversation => ({ id, type: 'group' });
const message = (conversation: string, seq: number): Message => ({ id: `${conversation}-${seq}`, conversation_id: conversation, sender_id: 'bob', seq, kind: 'text', body: `b${seq}`, created_at: '' });

/** A service holding seqs 1..newest per conversation, three per page; `fail` makes one request fail. */
function rig(options: { newest?: number; fail?: number; current?: () => boolean } = {}) {
  const cache = new MessageCache(memoryCacheVault());
  const requests: { conv: string; before_seq?: number }[] = [];
  const run: PrefetchRun = {
    userId: 'me',
    page: (params) => {
      requests.push(params);
      if (requests.length === options.fail) return Promise.reject(new Error('offline'));
      const top = Math.min(options.newest ?? 10, (params.before_seq ?? Infinity) - 1);
      const seqs = [top - 2, top - 1, top].filter((s) => s >= 1);
      return Promise.resolve({ messages: seqs.map((s) => message(params.conv, s)) });
    },
    readable: (m) => Promise.resolve(m),
    current: options.current ?? (() => true),
    wait: () => Promise.resolve(),
  };
  return { cache, requests, run, prefetch: new HistoryPrefetch(cache) };
}
const seqsOf = async (cache: MessageCache, id = 'c1') => (await cache.readNewest('me', id)).map((m) => m.seq);

describe('history prefetch', () => {
  it('walks back from the newest page to seq 1', async () => {
    const { cache, requests, run, prefetch } = rig();
    await prefetch.run(run, [group('c1')]);
    expect(requests.map((r) => r.before_seq)).toEqual([undefined, 8, 5, 2]);
    expect(await seqsOf(cache)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  });

  it('continues below the lowest cached seq', async () => {
    const { cache, requests, run, prefetch } = rig();
    await cache.cacheMessages('me', group('c1'), [message('c1', 6)], false);
    await prefetch.run(run, [group('c1')]);
    expect(requests.map((r) => r.before_seq)).toEqual([6, 3]);
  });

  it('stops at the first error and keeps the pages it had', async () => {
    const { cache, requests, run, prefetch } = rig({ fail: 2 });
    await prefetch.run(run, [group('c1')]);
    expect(requests).toHaveLength(2);
    expect(await seqsOf(cache)).toEqual([8, 9, 10]);
  });

  it(`fetches at most ${prefetchPagesPerConversation} pages of a conversation`, async () => {
    const { requests, run, prefetch } = rig({ newest: 100_000 });
    await prefetch.run(run, [group('c1')]);
    expect(requests).toHaveLength(prefetchPagesPerConversation);
  });

  it('stops when the session ends', async () => {
    let calls = 0;
    const { requests, run, prefetch } = rig({ current: () => ++calls < 4 });
    await prefetch.run(run, [group('c1'), group('c2')]);
    expect(requests.length).toBeLessThan(4);
    expect(requests.every((r) => r.conv === 'c1')).toBe(true);
  });

  it('takes the first five cacheable conversations, each once per user', async () => {
    const { requests, run, prefetch } = rig({ newest: 3 });
    const list = [group('g1'), { id: 's1', type: 'secret' }, { id: 't1', type: 'direct', disappear_sec: 5 }, ...['g2', 'g3', 'g4', 'g5', 'g6'].map(group)];
    await prefetch.run(run, list);
    await prefetch.run(run, list);
    expect([...new Set(requests.map((r) => r.conv))]).toEqual(['g1', 'g2', 'g3', 'g4', 'g5']);
    expect(requests).toHaveLength(5);
  });
});
