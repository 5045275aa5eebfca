import { describe, expect, it, vi } from 'vitest';
import type { ConversationKeys, SealKeyEntry } from '../crypto/conversationKeys';
import { sealForDevices } from '../crypto/envelope';
import { startSession } from '../crypto/session';
import { fetched, makeDevice } from '../crypto/testing/devices';
import { giveSenderKey } from '../crypto/testing/senderKey';
import { groupEncrypt } from '../crypto/senderKeys';
import type { Message } from './message';
import { keepListedBody, keepReadableBody, MessageReader, type SenderDeviceFinder } from './readable';
import { SecretHistory } from './secretHistory';
import { memoryHistoryVault } from './testing/store';

async function pair(senderDevices: SenderDeviceFinder | null = null) {
  const alice = await makeDevice('a1', 1);
  const bob = await makeDevice('b1', 2);
  await startSession(alice.ctx, 'dev:b1', fetched(bob));
  const conversation: ConversationKeys = {
    id: 'c1',
    type: 'secret',
    peer: { id: 'alice', identity_pubkey: alice.identity },
    seal_keys: [{ user_id: 'alice', device_id: 'a1', identity_pubkey: alice.identity, live: true, v2: true }],
  };
  const history = new SecretHistory(memoryHistoryVault());
  const reader = new MessageReader({ crypto: bob.ctx, history, userId: 'bob', deviceId: 'b1', ownIdentityKey: () => Promise.resolve(bob.identity), senderDevices });
  const message = (ciphertext: string, fields: Partial<Message> = {}): Message => ({
    id: 'm1',
    conversation_id: 'c1',
    sender_id: 'alice',
    sender_device_id: 'a1',
    seq: 1,
    kind: 'text',
    body: '',
    ciphertext,
    created_at: '2026-01-01T00:00:00.000Z',
    ...fields,
  });
  return { alice, bob, conversation, history, reader, message };
}

describe('readableMessage', () => {
  it('opens an envelope once: concurrent readings share it, later ones use the local history', async () => {
    const { alice, conversation, history, reader, message } = await pair();
    const m = message(await sealForDevices(alice.ctx, 'merhaba', 'a1', alice.identity, ['b1']));
    const [first, second] = await Promise.all([reader.readableMessage(m, conversation), reader.readableMessage(m, conversation)]);
    expect([first.body, second.body]).toEqual(['merhaba', 'merhaba']);
    expect((await reader.readableMessage(m, conversation)).body).toBe('merhaba');
    expect(history.lookup('bob', 'c1', { messageId: 'm1' })?.body).toBe('merhaba');
  });

  it.each<[string, (p: Awaited<ReturnType<typeof pair>>) => Promise<Message>, string]>([
    ['an envelope without an entry for this device', async ({ alice, message }) => {
      const carol = await makeDevice('c9', 3);
      await startSession(alice.ctx, 'dev:c9', fetched(carol));
      return message(await sealForDevices(alice.ctx, 'x', 'a1', alice.identity, ['c9']));
    }, 'Bu mesaj, bu cihaz bağlanmadan önce gönderildi'],
    ['a group message without the sender key', async ({ alice, message }) => {
      await giveSenderKey(alice, 'c1');
      return message(await groupEncrypt(alice.ctx, 'c1', 'a1', 'grup'));
    }, 'Grup anahtarı bekleniyor veya bu cihaz eklenmeden önce gönderildi'],
    ['an envelope from a device that is not the sender\'s', async ({ alice, message }) => message(await sealForDevices(alice.ctx, 'x', 'a1', alice.identity, ['b1']), { sender_device_id: 'other' }), 'Gönderen doğrulanamadı — mesaj gösterilmiyor'],
    ['a loading placeholder', async ({ message }) => message('SRv1.abc'), 'Mesaj yükleniyor…'],
    ['a deleted message', async ({ message }) => message('TSv2.x', { deleted_at: '2026-01-02T00:00:00.000Z' }), 'Bu mesaj silindi'],
  ])('%s reads as its placeholder', async (_name, make, body) => {
    const p = await pair();
    expect((await p.reader.readableMessage(await make(p), p.conversation)).body).toBe(body);
  });

  it('a cloud message is returned unchanged', async () => {
    const { reader, message } = await pair();
    const cloud = { ...message(''), body: 'açık' };
    expect(await reader.readableMessage(cloud, { id: 'c1', type: 'direct' })).toEqual(cloud);
  });

  const readableCopy: Message = { id: 'm', conversation_id: 'c', sender_id: 's', seq: 1, kind: 'text', body: 'merhaba', created_at: '' };
  it.each<[string, Message, Message, string]>([
    ['a placeholder keeps the readable body', readableCopy, { ...readableCopy, body: 'Gizli sohbet — bu cihazda açılamaz' }, 'merhaba'],
    ['an unopened ciphertext with an empty body keeps it', readableCopy, { ...readableCopy, body: '', ciphertext: 'TSv2.x' }, 'merhaba'],
    ['a new readable body wins', readableCopy, { ...readableCopy, body: 'yeni' }, 'yeni'],
    ['an empty cloud body wins', readableCopy, { ...readableCopy, body: '' }, ''],
    ['a deletion wins', readableCopy, { ...readableCopy, body: 'Bu mesaj silindi', deleted_at: 'x' }, 'Bu mesaj silindi'],
    ['nothing readable before: the placeholder stays', { ...readableCopy, body: '' }, { ...readableCopy, body: 'Gizli sohbet — bu cihazda açılamaz' }, 'Gizli sohbet — bu cihazda açılamaz'],
    ['a placeholder before: the next placeholder stays', { ...readableCopy, body: 'Mesaj yükleniyor…' }, { ...readableCopy, body: 'Gizli sohbet — bu cihazda açılamaz' }, 'Gizli sohbet — bu cihazda açılamaz'],
  ])('keepReadableBody: %s', (_name, previous, next, body) => {
    expect(keepReadableBody(previous, next).body).toBe(body);
  });

  it('keepListedBody finds the own pending copy by its client id, and only the same sender\'s', () => {
    const pending: Message = { ...readableCopy, id: 'cid', client_id: 'cid', seq: Number.MAX_SAFE_INTEGER };
    const echo: Message = { ...readableCopy, id: 'srv', client_id: 'cid', body: '', ciphertext: 'TSv2.x' };
    expect(keepListedBody([pending], echo).body).toBe('merhaba');
    expect(keepListedBody([pending], { ...echo, sender_id: 'other' }).body).toBe('');
    expect(keepListedBody([{ ...pending, body: 'Mesaj yükleniyor…' }, { ...pending, id: 'srv' }], echo).body).toBe('merhaba');
  });

  describe('an envelope from a device the key list does not name yet', () => {
    const linked = (identity: string): SealKeyEntry => ({ user_id: 'alice', device_id: 'a2', identity_pubkey: identity, live: true, v2: true });
    it.each<[string, ((identity: string) => SealKeyEntry | null) | null, string]>([
      ['is read once the device is found and checked', (identity) => linked(identity), 'yeni cihazdan'],
      ['is refused when the device cannot be found or checked', () => null, 'Gönderen doğrulanamadı — mesaj gösterilmiyor'],
      ['is refused when the listed device carries another key', () => linked('b3RoZXIga2V5'), 'Gönderen doğrulanamadı — mesaj gösterilmiyor'],
      ['is refused without a way to look devices up', null, 'Gönderen doğrulanamadı — mesaj gösterilmiyor'],
    ])('%s', async (_case, answer, body) => {
      const alice2 = await makeDevice('a2', 4);
      const find = vi.fn(async () => answer?.(alice2.identity) ?? null);
      const p = await pair(answer ? { find } : null);
      await startSession(alice2.ctx, 'dev:b1', fetched(p.bob));
      const m = p.message(await sealForDevices(alice2.ctx, 'yeni cihazdan', 'a2', alice2.identity, ['b1']), { sender_device_id: 'a2' });
      expect((await p.reader.readableMessage(m, p.conversation)).body).toBe(body);
      if (answer) expect(find).toHaveBeenCalledWith('alice', 'a2');
    });

    it('a device the list names is not looked up', async () => {
      const find = vi.fn(async () => null);
      const { alice, conversation, reader, message } = await pair({ find });
      const m = message(await sealForDevices(alice.ctx, 'bilinen', 'a1', alice.identity, ['b1']));
      expect((await reader.readableMessage(m, conversation)).body).toBe('bilinen');
      expect(find).not.toHaveBeenCalled();
    });
  });
});
