import { describe, expect, it } from 'vitest';
import { fromBase64, toBase64, utf8 } from './bytes';
import { distributionBatches } from './distributionBatches';
import { isCryptoFailure, MissingSenderKeyError } from './errors';
import {
  acceptDistribution,
  type DistributionContent,
  groupDecrypt,
  groupEncrypt,
  markDistributed,
  parseGroupMessage,
  prepareSenderKey,
} from './senderKeys';
import { makeDevice, type TestDevice } from './testing/devices';

const CONV = 'g1';

async function distribute(from: TestDevice, to: TestDevice[]): Promise<DistributionContent | null> {
  const { content, devices } = await prepareSenderKey(from.ctx, CONV, from.id, to.map((d) => d.id));
  if (content) {
    for (const device of to.filter((d) => devices.includes(d.id))) {
      expect(await acceptDistribution(device.ctx, CONV, from.id, 'user-' + from.id, content)).toBe(true);
    }
    await markDistributed(from.ctx, CONV, devices);
  }
  return content;
}

async function group(): Promise<TestDevice[]> {
  return Promise.all(['a', 'b', 'c'].map((id, i) => makeDevice(id, 50 + i, 1)));
}

describe('sender keys', () => {
  it('every member reads messages in any order within the skip window', async () => {
    const [a, b, c] = await group();
    if (!a || !b || !c) throw new Error('group');
    await distribute(a, [b, c]);
    const texts = [];
    for (let i = 0; i < 4; i++) texts.push(await groupEncrypt(a.ctx, CONV, 'a', `g${i}`));
    for (const reader of [b, c]) {
      for (const i of [3, 0, 2, 1]) {
        expect(await groupDecrypt(reader.ctx, CONV, texts[i] ?? '', { userId: 'user-a', deviceId: 'a' })).toEqual({
          plaintext: `g${i}`,
          senderDeviceId: 'a',
        });
      }
    }
  });

  it('removing a member makes a new chain for every remaining device', async () => {
    const [a, b, c] = await group();
    if (!a || !b || !c) throw new Error('group');
    const first = await distribute(a, [b, c]);
    const second = await distribute(a, [b]);
    expect(second?.c).not.toBe(first?.c);
    expect(second?.i).toBe(0);
    const text = await groupEncrypt(a.ctx, CONV, 'a', 'without c');
    await expect(groupDecrypt(c.ctx, CONV, text)).rejects.toBeInstanceOf(MissingSenderKeyError);
    expect((await groupDecrypt(b.ctx, CONV, text)).plaintext).toBe('without c');
  });

  it('adding a member hands over the current index only to the new devices', async () => {
    const [a, b, c] = await group();
    if (!a || !b || !c) throw new Error('group');
    await distribute(a, [b]);
    const early = await groupEncrypt(a.ctx, CONV, 'a', 'early');
    const content = await distribute(a, [b, c]);
    expect(content?.i).toBe(1);
    const { devices } = await prepareSenderKey(a.ctx, CONV, 'a', ['b', 'c']);
    expect(devices).toEqual([]);
    await expect(groupDecrypt(c.ctx, CONV, early)).rejects.toSatisfy((e) => isCryptoFailure(e, 'replayed message'));
    expect((await groupDecrypt(c.ctx, CONV, await groupEncrypt(a.ctx, CONV, 'a', 'late'))).plaintext).toBe('late');
  });

  it('devices count as served only once their distribution is acknowledged', async () => {
    const [a, b] = await group();
    if (!a || !b) throw new Error('group');
    expect((await prepareSenderKey(a.ctx, CONV, 'a', ['b'])).devices).toEqual(['b']);
    expect((await prepareSenderKey(a.ctx, CONV, 'a', ['b'])).devices).toEqual(['b']);
    await markDistributed(a.ctx, CONV, ['b']);
    expect((await prepareSenderKey(a.ctx, CONV, 'a', ['b'])).devices).toEqual([]);
  });

  it('a distribution for a known chain does not reset its index', async () => {
    const [a, b] = await group();
    if (!a || !b) throw new Error('group');
    const content = await distribute(a, [b]);
    if (!content) throw new Error('no content');
    const text = await groupEncrypt(a.ctx, CONV, 'a', 'once');
    await groupDecrypt(b.ctx, CONV, text);
    expect(await acceptDistribution(b.ctx, CONV, 'a', 'user-a', content)).toBe(true);
    await expect(groupDecrypt(b.ctx, CONV, text)).rejects.toSatisfy((e) => isCryptoFailure(e, 'replayed message'));
  });

  it.each<[string, (c: DistributionContent) => unknown]>([
    ['another kind', (c) => ({ ...c, t: 'callkey' })],
    ['another conversation', (c) => ({ ...c, conv: 'g2' })],
    ['another sender device', (c) => ({ ...c, f: 'x' })],
    ['a negative index', (c) => ({ ...c, i: -1 })],
    ['a chain id with symbols', (c) => ({ ...c, c: 'ab/cd' })],
    ['a 33-character chain id', (c) => ({ ...c, c: 'a'.repeat(33) })],
    ['a 31-byte chain key', (c) => ({ ...c, k: toBase64(new Uint8Array(31)) })],
    ['a missing signing key', (c) => ({ ...c, p: undefined })],
  ])('ignores a distribution with %s', async (_case, mutate) => {
    const [a, b] = await group();
    if (!a || !b) throw new Error('group');
    const { content } = await prepareSenderKey(a.ctx, CONV, 'a', ['b']);
    if (!content) throw new Error('no content');
    const before = b.store.snapshot();
    expect(await acceptDistribution(b.ctx, CONV, 'a', 'user-a', mutate(content))).toBe(false);
    expect(b.store.snapshot()).toBe(before);
  });

  describe('failures leave the received key unchanged', () => {
    async function scene() {
      const [a, b, c] = await group();
      if (!a || !b || !c) throw new Error('group');
      await distribute(a, [b]);
      await distribute(c, [b]);
      return { a, b, c };
    }

    const rewrite = (text: string, change: (m: Record<string, unknown>) => Record<string, unknown>): string => {
      const message = parseGroupMessage(text);
      if (!message) throw new Error('not a group message');
      return 'TSg1.' + toBase64(utf8(JSON.stringify(change({ ...message }))));
    };

    it.each<[string, (s: Awaited<ReturnType<typeof scene>>) => Promise<string>, string]>([
      [
        'a signature by another chain',
        async ({ a, c }) => {
          const ours = await groupEncrypt(a.ctx, CONV, 'a', 'x');
          const theirs = parseGroupMessage(await groupEncrypt(c.ctx, CONV, 'c', 'x'));
          return rewrite(ours, (m) => ({ ...m, s: theirs?.s }));
        },
        'bad signature',
      ],
      ['a flipped ciphertext', async ({ a }) => rewrite(await groupEncrypt(a.ctx, CONV, 'a', 'x'), (m) => {
        const e = fromBase64(String(m.e)) ?? new Uint8Array();
        e[0] = (e[0] ?? 0) ^ 1;
        return { ...m, e: toBase64(e) };
      }), 'bad signature'],
      ['an index 2001 ahead', async ({ a }) => rewrite(await groupEncrypt(a.ctx, CONV, 'a', 'x'), (m) => ({ ...m, i: 2001 })), 'bad signature'],
      ['v 2', async ({ a }) => rewrite(await groupEncrypt(a.ctx, CONV, 'a', 'x'), (m) => ({ ...m, v: 2 })), 'bad group message'],
      ['a fractional index', async ({ a }) => rewrite(await groupEncrypt(a.ctx, CONV, 'a', 'x'), (m) => ({ ...m, i: 0.5 })), 'bad group message'],
    ])('%s', async (_case, make, reason) => {
      const s = await scene();
      const text = await make(s);
      const before = s.b.store.snapshot();
      await expect(groupDecrypt(s.b.ctx, CONV, text)).rejects.toSatisfy((e) => isCryptoFailure(e, reason as never));
      expect(s.b.store.snapshot()).toBe(before);
    });

    it('a message claimed by another user or device is refused', async () => {
      const { a, b } = await scene();
      const text = await groupEncrypt(a.ctx, CONV, 'a', 'x');
      for (const sender of [{ userId: 'user-c' }, { deviceId: 'c' }]) {
        await expect(groupDecrypt(b.ctx, CONV, text, sender)).rejects.toSatisfy((e) =>
          isCryptoFailure(e, 'sender does not own this key'),
        );
      }
    });

    it('a jump of more than 2000 is refused; 2000 is kept', async () => {
      const { a, b } = await scene();
      const texts: string[] = [];
      for (let i = 0; i <= 2001; i++) texts.push(await groupEncrypt(a.ctx, CONV, 'a', `m${i}`));
      const before = b.store.snapshot();
      await expect(groupDecrypt(b.ctx, CONV, texts[2001] ?? '')).rejects.toSatisfy((e) => isCryptoFailure(e, 'too many skipped'));
      expect(b.store.snapshot()).toBe(before);
      expect((await groupDecrypt(b.ctx, CONV, texts[2000] ?? '')).plaintext).toBe('m2000');
      expect((await groupDecrypt(b.ctx, CONV, texts[0] ?? '')).plaintext).toBe('m0');
    }, 60_000);
  });

  it('a message over 122,880 characters fails without advancing the chain', async () => {
    const [a, b] = await group();
    if (!a || !b) throw new Error('group');
    await distribute(a, [b]);
    const before = a.store.snapshot();
    await expect(groupEncrypt(a.ctx, CONV, 'a', 'x'.repeat(91_000))).rejects.toSatisfy((e) => isCryptoFailure(e, 'Mesaj çok büyük'));
    expect(a.store.snapshot()).toBe(before);
  });
});

describe('distribution batches', () => {
  const keys = (counts: number[]) =>
    counts.flatMap((n, u) => Array.from({ length: n }, (_, d) => ({ user_id: `u${u}`, device_id: `u${u}d${d}` })));

  it.each([
    ['5, 5 and 4 devices', [5, 5, 4], [[10, ['u0', 'u1']], [4, ['u2']]]],
    ['exactly 12', [6, 6], [[12, ['u0', 'u1']]]],
    ['a user with 13 devices is split', [13, 2], [[12, ['u0']], [3, ['u0', 'u1']]]],
    ['one device', [1], [[1, ['u0']]]],
  ] as const)('%s', (_case, counts, expected) => {
    const sealKeys = keys([...counts]);
    const batches = distributionBatches(sealKeys.map((k) => k.device_id), sealKeys);
    expect(batches.map((b) => [b.devices.length, b.users])).toEqual(expected);
  });

  it('leaves out devices without a key entry', () => {
    const batches = distributionBatches(['x', 'u0d0'], [{ user_id: 'u0', device_id: 'u0d0' }]);
    expect(batches).toEqual([{ devices: ['u0d0'], users: ['u0'] }]);
  });
});
