import { describe, expect, it } from 'vitest';
import { toBase64, utf8 } from './bytes';
import { senderCheck } from './conversationKeys';
import { openEnvelope, parseEnvelope, sealForDevices } from './envelope';
import { isCryptoFailure, NotForThisDeviceError, SenderMismatchError } from './errors';
import { hasSession, startSession } from './session';
import { fetched, makeDevice, type TestDevice } from './testing/devices';

async function connect(from: TestDevice, to: TestDevice, userId?: string): Promise<void> {
  await startSession(from.ctx, `dev:${to.id}`, { ...fetched(to), ...(userId ? { user_id: userId } : {}) });
}

describe('multi-device envelope', () => {
  it('reaches every recipient device, each through its own session', async () => {
    const alice = await makeDevice('a1', 1);
    const bob1 = await makeDevice('b1', 2);
    const bob2 = await makeDevice('b2', 3);
    await connect(alice, bob1);
    await connect(alice, bob2);
    const text = await sealForDevices(alice.ctx, 'selam', 'a1', alice.identity, ['b2', 'b1', 'b1', 'a1']);
    expect(text.startsWith('TSv2.')).toBe(true);
    const envelope = parseEnvelope(text);
    expect(Object.keys(envelope?.t ?? {})).toEqual(['b1', 'b2']);
    expect(envelope?.f).toBe('a1');
    for (const device of [bob1, bob2]) {
      expect(await openEnvelope(device.ctx, text, device.id, { deviceId: 'a1' })).toBe('selam');
    }
  });

  it.each([
    ['no recipients', [] as string[]],
    ['only the own device', ['a1']],
    ['13 devices', Array.from({ length: 13 }, (_, i) => `d${i}`)],
  ])('refuses %s before encrypting anything', async (_case, recipients) => {
    const alice = await makeDevice('a1', 1);
    const before = alice.store.snapshot();
    await expect(sealForDevices(alice.ctx, 'x', 'a1', alice.identity, recipients)).rejects.toSatisfy((e) =>
      isCryptoFailure(e, 'Cihaz sayısı geçersiz'),
    );
    expect(alice.store.snapshot()).toBe(before);
  });

  it('refuses a device without a session and advances no other chain', async () => {
    const alice = await makeDevice('a1', 1);
    const bob1 = await makeDevice('b1', 2);
    await connect(alice, bob1);
    const before = alice.store.snapshot();
    await expect(sealForDevices(alice.ctx, 'x', 'a1', alice.identity, ['b1', 'b9'])).rejects.toSatisfy((e) =>
      isCryptoFailure(e, 'Cihaz oturumu hazır değil'),
    );
    expect(alice.store.snapshot()).toBe(before);
  });

  it('refuses an envelope over 112,640 characters and advances nothing', async () => {
    const alice = await makeDevice('a1', 1);
    const bob1 = await makeDevice('b1', 2);
    await connect(alice, bob1);
    const before = alice.store.snapshot();
    await expect(sealForDevices(alice.ctx, 'x'.repeat(84_000), 'a1', alice.identity, ['b1'])).rejects.toSatisfy((e) =>
      isCryptoFailure(e, 'Mesaj çok büyük'),
    );
    expect(alice.store.snapshot()).toBe(before);
  });

  it.each([
    ['another prefix', 'TSv1.abc'],
    ['bad base64', 'TSv2.!!!'],
    ['v 1', 'TSv2.' + toBase64(utf8(JSON.stringify({ v: 1, f: 'a', k: 'b', t: {} })))],
    ['t not an object', 'TSv2.' + toBase64(utf8(JSON.stringify({ v: 2, f: 'a', k: 'b', t: [] })))],
    ['over 225,280 characters', 'TSv2.' + 'A'.repeat(225_280)],
  ])('parseEnvelope refuses %s', (_case, text) => {
    expect(parseEnvelope(text)).toBeNull();
  });

  describe('binding to the real sender', () => {
    async function scene() {
      const alice = await makeDevice('a1', 1);
      const bob = await makeDevice('b1', 2);
      const mallory = await makeDevice('m1', 4);
      await connect(alice, bob, 'bob');
      const text = await sealForDevices(alice.ctx, 'selam', 'a1', alice.identity, ['b1']);
      const conversation = {
        id: 'c1',
        type: 'secret',
        seal_keys: [
          { user_id: 'alice', device_id: 'a1', identity_pubkey: alice.identity },
          { user_id: 'alice', device_id: 'a2', identity_pubkey: mallory.identity },
        ],
      };
      return { alice, bob, mallory, text, conversation };
    }

    it('opens with a matching device and key', async () => {
      const { bob, text, conversation } = await scene();
      const check = senderCheck(conversation, 'bob', 'alice');
      expect(await openEnvelope(bob.ctx, text, 'b1', { deviceId: 'a1', check })).toBe('selam');
    });

    it('refuses an envelope whose f is not the message sender device', async () => {
      const { bob, text } = await scene();
      const before = bob.store.snapshot();
      await expect(openEnvelope(bob.ctx, text, 'b1', { deviceId: 'a2' })).rejects.toBeInstanceOf(SenderMismatchError);
      expect(bob.store.snapshot()).toBe(before);
    });

    it("refuses another device's key of the same user", async () => {
      const { bob, mallory, conversation } = await scene();
      await connect(mallory, bob);
      const forged = await sealForDevices(mallory.ctx, 'sahte', 'a1', mallory.identity, ['b1']);
      const check = senderCheck(conversation, 'bob', 'alice');
      await expect(openEnvelope(bob.ctx, forged, 'b1', { deviceId: 'a1', check })).rejects.toBeInstanceOf(
        SenderMismatchError,
      );
      expect(await hasSession(bob.ctx, 'dev:a1')).toBe(false);
    });

    it('refuses a new key on an established session even without a sender check', async () => {
      const { bob, mallory, text } = await scene();
      await openEnvelope(bob.ctx, text, 'b1', { deviceId: 'a1' });
      await connect(mallory, bob);
      const forged = await sealForDevices(mallory.ctx, 'sahte', 'a1', mallory.identity, ['b1']);
      const before = bob.store.snapshot();
      await expect(openEnvelope(bob.ctx, forged, 'b1', { deviceId: 'a1' })).rejects.toBeInstanceOf(SenderMismatchError);
      expect(bob.store.snapshot()).toBe(before);
    });

    it('a session remembers its peer user and refuses a message claimed by another user', async () => {
      const { alice, bob, text } = await scene();
      expect(await openEnvelope(bob.ctx, text, 'b1', { deviceId: 'a1', userId: 'alice' })).toBe('selam');
      const next = await sealForDevices(alice.ctx, 'ikinci', 'a1', alice.identity, ['b1']);
      const before = bob.store.snapshot();
      await expect(openEnvelope(bob.ctx, next, 'b1', { deviceId: 'a1', userId: 'carol' })).rejects.toBeInstanceOf(SenderMismatchError);
      expect(bob.store.snapshot()).toBe(before);
      expect(await openEnvelope(bob.ctx, next, 'b1', { deviceId: 'a1', userId: 'alice' })).toBe('ikinci');
      // The initiator side learns the user from the bundle.
      const reply = await sealForDevices(bob.ctx, 'cevap', 'b1', bob.identity, ['a1']);
      await expect(openEnvelope(alice.ctx, reply, 'a1', { deviceId: 'b1', userId: 'carol' })).rejects.toBeInstanceOf(SenderMismatchError);
      expect(await openEnvelope(alice.ctx, reply, 'a1', { deviceId: 'b1', userId: 'bob' })).toBe('cevap');
    });

    it('an envelope without an entry for this device raises NotForThisDeviceError', async () => {
      const { text } = await scene();
      const other = await makeDevice('b2', 5);
      await expect(openEnvelope(other.ctx, text, 'b2', { deviceId: 'a1' })).rejects.toBeInstanceOf(NotForThisDeviceError);
    });
  });

  it('simultaneous set-up: the lower device id wins on both sides and both directions work', async () => {
    const low = await makeDevice('d1', 1);
    const high = await makeDevice('d2', 2);
    await connect(low, high);
    await connect(high, low);
    const fromLow = await sealForDevices(low.ctx, 'low first', 'd1', low.identity, ['d2']);
    const fromHigh = await sealForDevices(high.ctx, 'high first', 'd2', high.identity, ['d1']);
    // The high side adopts the low side's set-up; the low side keeps its own and cannot read the loser.
    expect(await openEnvelope(high.ctx, fromLow, 'd2', { deviceId: 'd1' })).toBe('low first');
    await expect(openEnvelope(low.ctx, fromHigh, 'd1', { deviceId: 'd2' })).rejects.toThrow();
    const reply = await sealForDevices(high.ctx, 'reply', 'd2', high.identity, ['d1']);
    expect(await openEnvelope(low.ctx, reply, 'd1', { deviceId: 'd2' })).toBe('reply');
    const again = await sealForDevices(low.ctx, 'again', 'd1', low.identity, ['d2']);
    expect(await openEnvelope(high.ctx, again, 'd2', { deviceId: 'd1' })).toBe('again');
  });
});
