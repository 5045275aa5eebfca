import { describe, expect, it } from 'vitest';
import { fromBase64, toBase64 } from './bytes';
import { CryptoError, isCryptoFailure, SenderMismatchError } from './errors';
import { loadPrekeyStore } from './prekeys';
import type { RatchetHeader } from './ratchetState';
import { hasSession, loadState, ratchetDecrypt, ratchetEncrypt, type RatchetMessage, startSession } from './session';
import { fetched, makeDevice, type TestDevice } from './testing/devices';

function flipFirst(b64: string): string {
  const bytes = fromBase64(b64) ?? new Uint8Array();
  bytes[0] = (bytes[0] ?? 0) ^ 1;
  return toBase64(bytes);
}

const A_TO_B = 'dev:bob';
const B_FROM_A = 'dev:alice';

async function pair(options: Parameters<typeof fetched>[1] = {}): Promise<{ alice: TestDevice; bob: TestDevice }> {
  const alice = await makeDevice('alice', 11);
  const bob = await makeDevice('bob', 22);
  await startSession(alice.ctx, A_TO_B, fetched(bob, options));
  return { alice, bob };
}

function send(from: TestDevice, session: string, text: string): Promise<RatchetMessage> {
  return ratchetEncrypt(from.ctx, session, text);
}

function receive(to: TestDevice, session: string, from: TestDevice, m: RatchetMessage, header?: RatchetHeader): Promise<string> {
  return ratchetDecrypt(to.ctx, session, from.identity, m.ciphertext, JSON.stringify(header ?? m.header));
}

describe('round trips', () => {
  const combos = [true, false].flatMap((oneTime) =>
    [true, false].flatMap((pq) => [true, false].map((dr2) => ({ oneTime, pq, dr2 }))),
  );

  it.each(combos)('one-time %s, post-quantum %s, associated data v2 %s', async (options) => {
    const { alice, bob } = await pair(options);
    const first = await send(alice, A_TO_B, 'merhaba');
    expect(first.header.spk_id).toBe(1);
    expect(first.header.opk_id).toBe(options.oneTime ? 100 : undefined);
    expect(first.header.pq_id).toBe(options.pq ? 1 : undefined);
    expect(fromBase64(first.header.pq_ct ?? '')?.length ?? 0).toBe(options.pq ? 1088 : 0);
    expect(first.header.v).toBe(options.dr2 ? 2 : undefined);
    expect(await receive(bob, B_FROM_A, alice, first)).toBe('merhaba');

    const ids = (await loadPrekeyStore(bob.ctx))?.oneTime.map((k) => k.id);
    expect(ids?.includes(100)).toBe(!options.oneTime);

    // Several DH steps in both directions.
    for (let round = 0; round < 3; round++) {
      const reply = await send(bob, B_FROM_A, `yanıt ${round}`);
      expect(await receive(alice, A_TO_B, bob, reply)).toBe(`yanıt ${round}`);
      const next = await send(alice, A_TO_B, `tekrar ${round}`);
      expect(next.header.spk_id).toBeUndefined();
      expect(await receive(bob, B_FROM_A, alice, next)).toBe(`tekrar ${round}`);
    }
    expect(alice.store.entries.has('calandra.ratchet.dev:bob.init')).toBe(false);
  });

  it.each([
    ['without one-time or PQ share, message 4 sets the session up', { oneTime: false, pq: false }, true],
    ['with a one-time share, message 4 waits for message 0', { oneTime: true, pq: false }, false],
    ['with a PQ share, message 4 waits for message 0', { oneTime: false, pq: true }, false],
  ])('messages 4, 0, 1, 2, 3 of a new session: %s', async (_case, options, fourOpensFirst) => {
    const { alice, bob } = await pair(options);
    const messages: RatchetMessage[] = [];
    for (let i = 0; i < 5; i++) messages.push(await send(alice, A_TO_B, `m${i}`));
    const m = (i: number): RatchetMessage => messages[i] ?? (() => { throw new Error('no message'); })();
    if (fourOpensFirst) {
      expect(await receive(bob, B_FROM_A, alice, m(4))).toBe('m4');
      expect(Object.keys((await loadState(bob.ctx, B_FROM_A))?.skipped ?? {})).toHaveLength(4);
    } else {
      const before = bob.store.snapshot();
      await expect(receive(bob, B_FROM_A, alice, m(4))).rejects.toBeInstanceOf(CryptoError);
      expect(bob.store.snapshot()).toBe(before);
    }
    for (const i of [0, 1, 2, 3]) expect(await receive(bob, B_FROM_A, alice, m(i))).toBe(`m${i}`);
    if (!fourOpensFirst) expect(await receive(bob, B_FROM_A, alice, m(4))).toBe('m4');
    expect((await loadState(bob.ctx, B_FROM_A))?.skipped).toEqual({});
  });

  it('out of order inside an established chain keeps the skipped keys until used', async () => {
    const { alice, bob } = await pair();
    await receive(bob, B_FROM_A, alice, await send(alice, A_TO_B, 'start'));
    await receive(alice, A_TO_B, bob, await send(bob, B_FROM_A, 'ok'));
    const messages: RatchetMessage[] = [];
    for (let i = 0; i < 5; i++) messages.push(await send(alice, A_TO_B, `m${i}`));
    const m = (i: number): RatchetMessage => messages[i] ?? (() => { throw new Error('no message'); })();
    expect(await receive(bob, B_FROM_A, alice, m(4))).toBe('m4');
    expect(Object.keys((await loadState(bob.ctx, B_FROM_A))?.skipped ?? {})).toHaveLength(4);
    for (const i of [0, 1, 2, 3]) expect(await receive(bob, B_FROM_A, alice, m(i))).toBe(`m${i}`);
    expect((await loadState(bob.ctx, B_FROM_A))?.skipped).toEqual({});
  });

  it('a late message of the previous chain still opens after a DH step', async () => {
    const { alice, bob } = await pair();
    await receive(bob, B_FROM_A, alice, await send(alice, A_TO_B, 'start'));
    const late = await send(alice, A_TO_B, 'late');
    await receive(alice, A_TO_B, bob, await send(bob, B_FROM_A, 'reply'));
    const newer = await send(alice, A_TO_B, 'new chain');
    expect(newer.header.pn).toBe(2);
    expect(await receive(bob, B_FROM_A, alice, newer)).toBe('new chain');
    expect(await receive(bob, B_FROM_A, alice, late)).toBe('late');
  });

  it('hasSession reports only established states', async () => {
    const { alice } = await pair();
    expect(await hasSession(alice.ctx, A_TO_B)).toBe(true);
    expect(await hasSession(alice.ctx, 'dev:nobody')).toBe(false);
  });

  it('a bundle whose signed-prekey signature fails is refused and stores nothing', async () => {
    const alice = await makeDevice('alice', 11);
    const bob = await makeDevice('bob', 22);
    const bundle = fetched(bob);
    const before = alice.store.snapshot();
    await expect(
      startSession(alice.ctx, A_TO_B, { ...bundle, signed_prekey: { ...bundle.signed_prekey, signature: toBase64(new Uint8Array(64)) } }),
    ).rejects.toSatisfy((e) => isCryptoFailure(e, 'invalid signed prekey signature'));
    expect(alice.store.snapshot()).toBe(before);
  });
});

describe('failures leave the stored state byte-identical', () => {
  /** An established pair whose next message from alice is in flight. */
  async function established(): Promise<{ alice: TestDevice; bob: TestDevice; next: RatchetMessage }> {
    const { alice, bob } = await pair();
    await receive(bob, B_FROM_A, alice, await send(alice, A_TO_B, 'start'));
    await receive(alice, A_TO_B, bob, await send(bob, B_FROM_A, 'ok'));
    return { alice, bob, next: await send(alice, A_TO_B, 'next') };
  }

  type Tamper = (m: RatchetMessage) => { ciphertext?: string; header: unknown };
  const cases: [string, Tamper, string][] = [
    ['a changed dh', (m) => ({ header: { ...m.header, dh: flipFirst(m.header.dh) } }), 'decryption failed'],
    ['a changed n', (m) => ({ header: { ...m.header, n: m.header.n + 1 } }), 'decryption failed'],
    ['a changed pn', (m) => ({ header: { ...m.header, pn: m.header.pn + 1 } }), 'decryption failed'],
    ['a downgrade to v1', (m) => ({ header: { ...m.header, v: 1 } }), 'ratchet downgrade rejected'],
    ['a missing v', (m) => { const { v: _v, ...h } = m.header; return { header: h }; }, 'ratchet downgrade rejected'],
    ['v 3', (m) => ({ header: { ...m.header, v: 3 } }), 'bad ratchet header'],
    ['a flipped ciphertext', (m) => ({ ciphertext: flipFirst(m.ciphertext), header: m.header }), 'decryption failed'],
    ['n -1', (m) => ({ header: { ...m.header, n: -1 } }), 'bad ratchet header'],
    ['n 1,000,000', (m) => ({ header: { ...m.header, n: 1_000_000 } }), 'bad ratchet header'],
    ['n 1.5', (m) => ({ header: { ...m.header, n: 1.5 } }), 'bad ratchet header'],
    ['n as text', (m) => ({ header: { ...m.header, n: '1' } }), 'bad ratchet header'],
    ['pn 2^53', (m) => ({ header: { ...m.header, pn: 2 ** 53 } }), 'bad ratchet header'],
    ['an empty dh', (m) => ({ header: { ...m.header, dh: '' } }), 'bad ratchet header'],
    ['a 31-byte dh', (m) => ({ header: { ...m.header, dh: toBase64(new Uint8Array(31).fill(9)) } }), 'bad ratchet dh key'],
    ['a low-order dh', (m) => ({ header: { ...m.header, dh: toBase64(new Uint8Array(32)) } }), 'bad ratchet dh key'],
    ['a header that is not JSON', () => ({ header: '{' }), 'bad ratchet header'],
    ['a jump of 201', (m) => ({ header: { ...m.header, n: m.header.n + 201 } }), 'too many skipped'],
  ];

  it.each(cases)('%s', async (_case, tamper, reason) => {
    const { alice, bob, next } = await established();
    const before = bob.store.snapshot();
    const tampered = tamper(next);
    const headerText = typeof tampered.header === 'string' ? tampered.header : JSON.stringify(tampered.header);
    await expect(
      ratchetDecrypt(bob.ctx, B_FROM_A, alice.identity, tampered.ciphertext ?? next.ciphertext, headerText),
    ).rejects.toSatisfy((e) => isCryptoFailure(e, reason as never));
    expect(bob.store.snapshot()).toBe(before);
    // The genuine message still opens afterwards.
    expect(await receive(bob, B_FROM_A, alice, next)).toBe('next');
  });

  it('a replay fails and changes nothing', async () => {
    const { alice, bob, next } = await established();
    await receive(bob, B_FROM_A, alice, next);
    const before = bob.store.snapshot();
    await expect(receive(bob, B_FROM_A, alice, next)).rejects.toSatisfy((e) => isCryptoFailure(e, 'replayed message'));
    expect(bob.store.snapshot()).toBe(before);
  });

  it('a replay of a used skipped key fails and changes nothing', async () => {
    const { alice, bob, next } = await established();
    const after = await send(alice, A_TO_B, 'after');
    await receive(bob, B_FROM_A, alice, after);
    await receive(bob, B_FROM_A, alice, next);
    const before = bob.store.snapshot();
    await expect(receive(bob, B_FROM_A, alice, next)).rejects.toSatisfy((e) => isCryptoFailure(e, 'replayed message'));
    expect(bob.store.snapshot()).toBe(before);
  });

  it('a message from another identity on an existing session is refused', async () => {
    const { bob, next } = await established();
    const mallory = await makeDevice('mallory', 33);
    const before = bob.store.snapshot();
    await expect(receive(bob, B_FROM_A, mallory, next)).rejects.toBeInstanceOf(SenderMismatchError);
    expect(bob.store.snapshot()).toBe(before);
  });

  it('a failed vault write surfaces and the next try still works', async () => {
    const { alice, bob, next } = await established();
    bob.store.failWrites = true;
    await expect(receive(bob, B_FROM_A, alice, next)).rejects.toThrow('vault write failed');
    bob.store.failWrites = false;
    expect(await receive(bob, B_FROM_A, alice, next)).toBe('next');
  });

  it('keeps at most 2000 skipped keys, dropping the oldest', async () => {
    const { alice, bob, next } = await established();
    // Eleven chains of about 200 skipped messages each: 2190 keys would be kept without the limit.
    let newest = '';
    for (let chain = 0; chain < 11; chain++) {
      for (let i = 0; i < 199; i++) {
        const skippedOver = await send(alice, A_TO_B, 'x');
        newest = `${skippedOver.header.dh}:${skippedOver.header.n}`;
      }
      await receive(bob, B_FROM_A, alice, await send(alice, A_TO_B, 'last'));
      await receive(alice, A_TO_B, bob, await send(bob, B_FROM_A, 'turn'));
    }
    const skipped = Object.keys((await loadState(bob.ctx, B_FROM_A))?.skipped ?? {});
    expect(skipped).toHaveLength(2000);
    expect(skipped).not.toContain(`${next.header.dh}:${next.header.n}`);
    expect(skipped.at(-1)).toBe(newest);
  }, 60_000);
});

describe('responder set-up errors', () => {
  it('fails with "no identity" when the sender identity is unknown, without storing', async () => {
    const { alice, bob } = await pair();
    const first = await send(alice, A_TO_B, 'hi');
    const before = bob.store.snapshot();
    await expect(
      ratchetDecrypt(bob.ctx, B_FROM_A, undefined, first.ciphertext, JSON.stringify(first.header)),
    ).rejects.toSatisfy((e) => isCryptoFailure(e, 'no identity'));
    expect(bob.store.snapshot()).toBe(before);
  });

  it.each([
    ['an unknown one-time prekey', (h: RatchetHeader) => ({ ...h, opk_id: 99 }), 'one-time prekey unavailable'],
    ['an unknown PQ prekey id', (h: RatchetHeader) => ({ ...h, pq_id: 2 }), 'post-quantum prekey unavailable'],
    ['a PQ ciphertext of the wrong length', (h: RatchetHeader) => ({ ...h, pq_ct: toBase64(new Uint8Array(1087)) }), 'post-quantum prekey unavailable'],
    ['a tampered PQ ciphertext', (h: RatchetHeader) => ({ ...h, pq_ct: flipFirst(h.pq_ct ?? '') }), 'decryption failed'],
    ['the one-time prekey id left out', (h: RatchetHeader) => { const { opk_id: _o, ...rest } = h; return rest; }, 'decryption failed'],
    ['the PQ share left out', (h: RatchetHeader) => { const { pq_id: _i, pq_ct: _c, ...rest } = h; return rest; }, 'decryption failed'],
  ])('fails with %s without storing', async (_case, tamper, reason) => {
    const { alice, bob } = await pair();
    const first = await send(alice, A_TO_B, 'hi');
    const before = bob.store.snapshot();
    await expect(receive(bob, B_FROM_A, alice, first, tamper(first.header))).rejects.toSatisfy((e) =>
      isCryptoFailure(e, reason as never),
    );
    expect(bob.store.snapshot()).toBe(before);
  });

  it('fails with "no local prekeys" on a device that never made a bundle', async () => {
    const { alice } = await pair();
    const first = await send(alice, A_TO_B, 'hi');
    const empty = await makeDevice('bob', 22);
    empty.store.entries.delete('calandra.prekeys');
    await expect(receive(empty, B_FROM_A, alice, first)).rejects.toSatisfy((e) => isCryptoFailure(e, 'no local prekeys'));
  });

  it('encrypting without a session fails with "no send chain"', async () => {
    const alice = await makeDevice('alice', 11);
    await expect(send(alice, 'dev:none', 'x')).rejects.toSatisfy((e) => isCryptoFailure(e, 'no send chain'));
  });
});
