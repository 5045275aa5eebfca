import { describe, expect, it } from 'vitest';
import type { Conversation } from './conversation';
import { ConversationCache } from './conversationCache';
import { type Message, pendingSeq } from './message';
import { MessageCache, maxBucketsPerConversation } from './messageCache';
import { memoryCacheVault } from './testing/cacheVault';

const cloud: Conversation = { id: 'c1', type: 'group' };
const key = (part: string) => `tavu.cache.v1.me.msgs.c1${part}`;

function message(seq: number, fields: Partial<Message> = {}): Message {
  return { id: `m${seq}`, conversation_id: 'c1', sender_id: 'bob', seq, kind: 'text', body: `body ${seq}`, created_at: '2026-01-01T00:00:00.000Z', status: 'sent', ...fields };
}
const seqs = (list: Message[]) => list.map((m) => m.seq);
const stored = (vault: ReturnType<typeof memoryCacheVault>, part: string) => JSON.parse(vault.records.get(key(part)) ?? 'null') as unknown;

function rig() {
  const vault = memoryCacheVault();
  return { vault, cache: new MessageCache(vault) };
}

describe('message cache buckets', () => {
  it.each([
    { name: 'last seq of a bucket', seq: 499, bucket: 0 },
    { name: 'first seq of the next', seq: 500, bucket: 1 },
    { name: 'seq 0', seq: 0, bucket: 0 },
    { name: 'seq 1 999', seq: 1999, bucket: 3 },
  ])('$name lands in bucket $bucket', async ({ seq, bucket }) => {
    const { vault, cache } = rig();
    await cache.cacheMessages('me', cloud, [message(seq)], false);
    expect(stored(vault, '.idx')).toEqual([bucket]);
    expect((stored(vault, `.b${bucket}`) as Message[]).map((m) => m.seq)).toEqual([seq]);
  });

  it('a save from seq 1 200 rewrites buckets 2 and 3 and leaves 0 and 1', async () => {
    const { vault, cache } = rig();
    await cache.cacheMessages('me', cloud, [10, 600, 1100, 1250, 1600].map((s) => message(s)), false);
    const before = { b0: vault.records.get(key('.b0')), b1: vault.records.get(key('.b1')) };
    await cache.cacheMessages('me', cloud, [message(1200), message(1300)], true);
    expect({ b0: vault.records.get(key('.b0')), b1: vault.records.get(key('.b1')) }).toEqual(before);
    expect(seqs(stored(vault, '.b2') as Message[])).toEqual([1100, 1200, 1300]);
    expect(stored(vault, '.b3')).toEqual([]);
    expect(stored(vault, '.idx')).toEqual([0, 1, 2]);
  });

  it('a message deleted for everyone leaves its bucket at the next save', async () => {
    const { cache } = rig();
    await cache.cacheMessages('me', cloud, [message(1), message(2), message(3)], true);
    await cache.cacheMessages('me', cloud, [message(1), message(2, { deleted_at: '2026-01-02T00:00:00Z' }), message(3)], true);
    expect(seqs(await cache.readNewest('me', 'c1'))).toEqual([1, 3]);
  });

  it.each([
    { name: 'pending status', fields: { status: 'pending' as const } },
    { name: 'failed status', fields: { status: 'failed' as const } },
    { name: 'expiring', fields: { expires_at: '2026-02-01T00:00:00Z' } },
    { name: 'view once', fields: { kind: 'view_once' } },
    { name: 'sender key distribution', fields: { kind: 'skdm' } },
    { name: 'call key', fields: { kind: 'callkey' } },
  ])('keeps no $name message', async ({ fields }) => {
    const { cache } = rig();
    await cache.cacheMessages('me', cloud, [message(1), message(2, fields)], false);
    expect(seqs(await cache.readNewest('me', 'c1'))).toEqual([1]);
  });

  it('a pending seq neither lands in a bucket nor widens the saved range', async () => {
    const { vault, cache } = rig();
    await cache.cacheMessages('me', cloud, [message(700)], false);
    await cache.cacheMessages('me', cloud, [message(5), message(pendingSeq, { id: 'p' })], false);
    expect(stored(vault, '.idx')).toEqual([0, 1]);
  });

  it('a new copy of a message replaces the stored one by id', async () => {
    const { cache } = rig();
    await cache.cacheMessages('me', cloud, [message(1, { body: 'old' })], false);
    await cache.cacheMessages('me', cloud, [message(1, { body: 'new', status: 'read' })], false);
    expect(await cache.readNewest('me', 'c1')).toEqual([message(1, { body: 'new', status: 'read' })]);
  });
});

describe('message cache reading', () => {
  it.each([
    { limit: 3, expected: [1502, 1503, 1504] },
    { limit: 6, expected: [2, 3, 502, 1502, 1503, 1504] },
    { limit: 100, expected: [2, 3, 502, 1502, 1503, 1504] },
  ])('the newest $limit come back in seq order', async ({ limit, expected }) => {
    const { cache } = rig();
    await cache.cacheMessages('me', cloud, [1504, 2, 1502, 502, 3, 1503].map((s) => message(s)), false);
    expect(seqs(await cache.readNewest('me', 'c1', limit))).toEqual(expected);
  });

  it('the lowest cached seq is the smallest seq of the lowest bucket', async () => {
    const { cache } = rig();
    expect(await cache.lowestSeq('me', 'c1')).toBeNull();
    await cache.cacheMessages('me', cloud, [message(1700), message(640), message(620)], false);
    expect(await cache.lowestSeq('me', 'c1')).toBe(620);
  });

  it.each([
    { name: 'an unparsable bucket', part: '.b1', text: '{not json', expected: [3] },
    { name: 'a bucket that is not a list', part: '.b1', text: '{"seq":600}', expected: [3] },
    { name: 'a bucket entry without an id', part: '.b1', text: '[{"seq":600,"conversation_id":"c1","sender_id":"x"}]', expected: [3] },
    { name: 'a message filed in the wrong bucket', part: '.b1', text: JSON.stringify([message(3)]), expected: [3] },
    { name: 'an unparsable index', part: '.idx', text: 'oops', expected: [] },
    { name: 'an index of junk', part: '.idx', text: '["b1",-1,1.5,null]', expected: [] },
  ])('$name reads as absent and loses nothing else', async ({ part, text, expected }) => {
    const { vault, cache } = rig();
    await cache.cacheMessages('me', cloud, [message(3), message(600)], false);
    vault.records.set(key(part), text);
    expect(seqs(await cache.readNewest('me', 'c1'))).toEqual(expected);
  });

  it('an unavailable vault reads as empty and drops writes without failing', async () => {
    const { vault, cache } = rig();
    vault.failing = true;
    await expect(cache.cacheMessages('me', cloud, [message(1)], false)).resolves.toBeUndefined();
    await expect(cache.readNewest('me', 'c1')).resolves.toEqual([]);
    await expect(cache.lowestSeq('me', 'c1')).resolves.toBeNull();
  });

  it('moves an older single-record cache into buckets on first read and empties it', async () => {
    const { vault, cache } = rig();
    vault.records.set(key(''), JSON.stringify([message(3), message(900), message(4, { deleted_at: 'x' })]));
    expect(seqs(await cache.readNewest('me', 'c1'))).toEqual([3, 900]);
    expect(stored(vault, '')).toEqual([]);
    expect(stored(vault, '.idx')).toEqual([0, 1]);
  });
});

describe('message cache bounds and removal', () => {
  it('keeps the newest buckets and empties the oldest beyond the limit', async () => {
    const { vault, cache } = rig();
    const many = Array.from({ length: maxBucketsPerConversation + 2 }, (_, n) => message(n * 500 + 1));
    await cache.cacheMessages('me', cloud, many, false);
    const index = stored(vault, '.idx') as number[];
    expect(index).toHaveLength(maxBucketsPerConversation);
    expect(index[0]).toBe(2);
    expect([stored(vault, '.b0'), stored(vault, '.b1')]).toEqual([[], []]);
    expect(await cache.lowestSeq('me', 'c1')).toBe(1001);
  });

  it.each([
    { name: 'end-to-end encrypted', conversation: { id: 'c1', type: 'secret' } },
    { name: 'encrypted group', conversation: { id: 'c1', type: 'group', encrypted: true } },
    { name: 'with a disappearing timer', conversation: { id: 'c1', type: 'direct', disappear_sec: 86400 } },
  ])('writes nothing for a conversation $name', async ({ conversation }) => {
    const { vault, cache } = rig();
    await cache.cacheMessages('me', conversation, [message(1)], false);
    expect(vault.records.size).toBe(0);
  });

  it('deleting a conversation empties its buckets and leaves other conversations', async () => {
    const { cache } = rig();
    await cache.cacheMessages('me', cloud, [message(1), message(800)], false);
    await cache.cacheMessages('me', { id: 'c10', type: 'group' }, [message(2, { conversation_id: 'c10' })], false);
    await cache.deleteConversation('me', 'c1');
    expect(await cache.readNewest('me', 'c1')).toEqual([]);
    expect(seqs(await cache.readNewest('me', 'c10'))).toEqual([2]);
  });

  it('saves of one conversation run one after another', async () => {
    const { cache } = rig();
    await Promise.all([cache.cacheMessages('me', cloud, [message(1)], false), cache.cacheMessages('me', cloud, [message(2)], false)]);
    expect(seqs(await cache.readNewest('me', 'c1'))).toEqual([1, 2]);
  });
});

describe('conversation cache', () => {
  it('keeps only cloud conversations without a timer, without their seal keys', async () => {
    const vault = memoryCacheVault();
    const cache = new ConversationCache(vault);
    const list: Conversation[] = [
      { id: 'a', type: 'group', title: 'Team', seal_keys: [{ user_id: 'u', device_id: 'd' }] },
      { id: 'b', type: 'secret' },
      { id: 'c', type: 'group', encrypted: true },
      { id: 'd', type: 'direct', disappear_sec: 60 },
      { id: 'e', type: 'direct', disappear_sec: 0 },
    ];
    await cache.write('me', list);
    expect(await cache.read('me')).toEqual([
      { id: 'a', type: 'group', title: 'Team' },
      { id: 'e', type: 'direct', disappear_sec: 0 },
    ]);
    expect(vault.records.get('tavu.cache.v1.me.chats')).not.toContain('seal_keys');
    expect(await cache.read('someone-else')).toBeNull();
  });

  it.each([
    { name: 'unparsable', text: '[{' },
    { name: 'not a list', text: '{"id":"a"}' },
  ])('an $name record reads as absent', async ({ text }) => {
    const vault = memoryCacheVault();
    vault.records.set('tavu.cache.v1.me.chats', text);
    expect(await new ConversationCache(vault).read('me')).toBeNull();
  });
});
