import { describe, expect, it } from 'vitest';
import type { ConversationKeys } from '../crypto/conversationKeys';
import { sealForDevices } from '../crypto/envelope';
import { startSession } from '../crypto/session';
import { fetched, makeDevice } from '../crypto/testing/devices';
import { giveSenderKey } from '../crypto/testing/senderKey';
import { groupEncrypt } from '../crypto/senderKeys';
import type { Message } from './message';
import { keepReadableBody, MessageReader } from './readable';
import { SecretHistory } from './secretHistory';
import { memoryHistoryVault } from './testing/store';

async function pair() {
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
  const reader = new MessageReader({ crypto: bob.ctx, history, userId: 'bob', deviceId: 'b1', ownIdentityKey: () => Promise.resolve(bob.identity) });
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

  it('a readable body is never replaced by a placeholder', () => {
    const readableCopy = { id: 'm', conversation_id: 'c', sender_id: 's', seq: 1, kind: 'text', body: 'merhaba', created_at: '' };
    const placeholder = { ...readableCopy, body: 'Gizli sohbet — bu cihazda açılamaz' };
    expect(keepReadableBody(readableCopy, placeholder).body).toBe('merhaba');
    expect(keepReadableBody(readableCopy, { ...placeholder, body: 'yeni' }).body).toBe('yeni');
    expect(keepReadableBody({ ...readableCopy, body: '' }, placeholder).body).toBe(placeholder.body);
  });
});
