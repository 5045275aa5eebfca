// Deleting a message for me on this device: gone from the list, the caches and the local secret
// history, and still gone after the page is loaded again, whichever way the message comes back.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deleteForMe } from '../timeline/actions';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import { rowPreview } from '../conversations/row';
import { clearChat } from '../conversations/actions';
import { cacheWriteDelayMs } from './cacheWriter';
import type { Conversation } from './conversation';
import { ConversationCache } from './conversationCache';
import { maxHiddenPerConversation, readHiddenMessages, hideMessage } from './hiddenMessages';
import type { Message } from './message';
import { MessageCache } from './messageCache';
import { MessagingStore } from './store';
import { memoryCacheVault } from './testing/cacheVault';
import { fakeApi, settle, storeRig, testSession } from './testing/store';
import { messagingTexts } from './texts';

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
});
afterEach(() => {
  vi.useRealTimers();
});

const session = testSession('me');
const cloud: Conversation = { id: 'c1', type: 'direct', peer: { id: 'bob', display_name: 'Bob' } };
const secret: Conversation = { id: 's1', type: 'secret', peer: { id: 'bob', display_name: 'Bob' } };

function wire(conversation: string, seq: number, fields: Partial<Message> = {}): Message {
  return { id: `${conversation}-m${seq}`, conversation_id: conversation, sender_id: 'bob', seq, kind: 'text', body: `body ${seq}`, created_at: `2026-01-02T00:00:0${seq}.000Z`, ...fields };
}

/**
 * One device: the service (whose answers a test may change), the vault, the caches and the local
 * history outlive each page; `page()` starts a fresh store over them, as a reload does.
 */
function device(service: { conversations: Conversation[]; messages: Record<string, Message[]> }) {
  const vault = memoryCacheVault();
  const caches = { conversations: new ConversationCache(vault), messages: new MessageCache(vault) };
  const { api } = fakeApi({
    conversations: () => ({ conversations: service.conversations }),
    conversation: (params: Record<string, unknown>) => ({ conversation: service.conversations.find((c) => c.id === params['conv']) }),
    messages: (params: Record<string, unknown>) => ({ messages: service.messages[params['conv'] as string] ?? [] }),
  });
  const rig = storeRig({ api });
  const page = async () => {
    const store = new MessagingStore({ ...rig.store.deps, caches });
    store.connect(session);
    rig.connections.at(-1)!.handlers.onStatus('open');
    await settle();
    const receive = async (type: string, payload: Message) => {
      rig.connections.at(-1)!.handlers.onFrame({ v: 1, type, payload: { ...payload } });
      await settle();
    };
    return { store, receive };
  };
  return { page, caches, history: rig.history };
}

const shownIds = (store: MessagingStore, id: string) => (store.getState().messages[id] ?? []).map((m) => m.id);
const entry = (store: MessagingStore, id: string) => store.getState().conversations.find((c) => c.id === id)!;

describe('deleting for me', () => {
  it.each<[string, (receive: (type: string, m: Message) => Promise<void>, hidden: Message) => Promise<void>]>([
    ['the newest page after a reload', () => Promise.resolve()],
    ['the service sending it again', (receive, hidden) => receive('msg.new', hidden)],
    ['an edit or a deletion for everyone of it', (receive, hidden) => receive('msg.update', { ...hidden, deleted_at: '2026-01-03T00:00:00.000Z' })],
  ])('stays gone after a reload: %s', async (_name, comeBack) => {
    const messages = [wire('c1', 1), wire('c1', 2), wire('c1', 3)];
    const service = { conversations: [{ ...cloud, last_message_at: messages[2]!.created_at, last_message_preview: 'body 3' }], messages: { c1: messages } };
    const phone = device(service);
    const first = await phone.page();
    await first.store.open('c1');
    deleteForMe(first.store, session, messages[1]!);
    expect(shownIds(first.store, 'c1')).toEqual(['c1-m1', 'c1-m3']);

    const again = await phone.page();
    await again.store.open('c1');
    await comeBack(again.receive, messages[1]!);
    expect(shownIds(again.store, 'c1')).toEqual(['c1-m1', 'c1-m3']);
    expect(entry(again.store, 'c1').unread ?? 0).toBe(0);
  });

  it('leaves the offline cache, also when it was the oldest message kept there', async () => {
    vi.useFakeTimers();
    const messages = [wire('c1', 1, { status: 'delivered' }), wire('c1', 2, { status: 'delivered' })];
    const phone = device({ conversations: [cloud], messages: { c1: messages } });
    const { store } = await phone.page();
    await store.open('c1');
    await vi.advanceTimersByTimeAsync(cacheWriteDelayMs);
    expect((await phone.caches.messages.readNewest('me', 'c1')).map((m) => m.id)).toEqual(['c1-m1', 'c1-m2']);
    deleteForMe(store, session, messages[0]!);
    await vi.advanceTimersByTimeAsync(cacheWriteDelayMs);
    expect((await phone.caches.messages.readNewest('me', 'c1')).map((m) => m.id)).toEqual(['c1-m2']);
  });

  it('an end-to-end encrypted message leaves the local history and comes back as no placeholder', async () => {
    const sealed = wire('s1', 1, { body: '', ciphertext: 'TSv2.opaque' });
    const phone = device({ conversations: [{ ...secret, last_message_at: sealed.created_at }], messages: { s1: [sealed] } });
    phone.history.upsert('me', 's1', { messageId: sealed.id, senderId: 'bob', kind: 'text', body: 'gizli', createdAt: sealed.created_at });
    const first = await phone.page();
    await first.store.open('s1');
    expect(first.store.getState().messages['s1']?.[0]?.body).toBe('gizli');
    deleteForMe(first.store, session, first.store.getState().messages['s1']![0]!);
    expect(phone.history.lookup('me', 's1', { messageId: sealed.id })).toBeNull();

    const again = await phone.page();
    await again.store.open('s1');
    expect(shownIds(again.store, 's1')).toEqual([]);
    expect(JSON.stringify(again.store.getState().messages)).not.toContain(messagingTexts.secretUnreadable);
    expect(rowPreview(entry(again.store, 's1'), false)).toBe('Mesaj yok');
  });

  it('moves the row to the message before it, also when the service still names the hidden one after a reload', async () => {
    const messages = [wire('c1', 1, { body: 'önceki' }), wire('c1', 2, { body: 'silinecek' })];
    const service = { conversations: [{ ...cloud, last_message_at: messages[1]!.created_at, last_message_preview: 'silinecek' }], messages: { c1: messages } };
    const phone = device(service);
    const first = await phone.page();
    await first.store.open('c1');
    deleteForMe(first.store, session, messages[1]!);
    expect(rowPreview(entry(first.store, 'c1'), false)).toBe('önceki');

    const again = await phone.page();
    await settle();
    expect(rowPreview(entry(again.store, 'c1'), false)).toBe('önceki');
    expect(entry(again.store, 'c1').last_message_at).toBe(messages[0]!.created_at);
  });

  it('clearing the chat forgets what was hidden in it', async () => {
    const phone = device({ conversations: [cloud], messages: {} });
    const { store } = await phone.page();
    hideMessage('me', wire('c1', 1));
    hideMessage('me', wire('c2', 1, { conversation_id: 'c2' }));
    await clearChat(store, 'c1');
    expect(Object.keys(readHiddenMessages('me'))).toEqual(['c2']);
  });

  it('keeps the newest ids of a conversation when it holds too many', () => {
    const full = Array.from({ length: maxHiddenPerConversation }, (_, i) => ({ id: `m${i}`, at: '' }));
    localStorage.setItem('tavu.hiddenMessages.v1.me', JSON.stringify({ c1: full }));
    hideMessage('me', { id: `m${maxHiddenPerConversation}`, conversation_id: 'c1', created_at: '' });
    const kept = readHiddenMessages('me')['c1']!.map((e) => e.id);
    expect(kept).toHaveLength(maxHiddenPerConversation);
    expect(kept[0]).toBe('m1');
    expect(kept.at(-1)).toBe(`m${maxHiddenPerConversation}`);
  });
});
