import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api/errors';
import type { Frame } from '../realtime/frame';
import { cacheWriteDelayMs } from '../messages/cacheWriter';
import type { Conversation } from '../messages/conversation';
import { ConversationCache } from '../messages/conversationCache';
import { type Message } from '../messages/message';
import { MessageCache } from '../messages/messageCache';
import { MessagingStore } from '../messages/store';
import { memoryCacheVault } from '../messages/testing/cacheVault';
import { fakeApi, settle, storeRig, testSession } from '../messages/testing/store';
import { useMemoryLocalStorage } from './testing/localStorage';

const storage = useMemoryLocalStorage();

const session = testSession('me');
const start = Date.parse('2026-01-01T00:00:00Z');
const chat: Conversation = { id: 'c1', type: 'direct', peer: { id: 'bob', display_name: 'Bob' }, unread: 0, last_message_at: '2026-01-01T00:00:03.000Z' };
const team: Conversation = { id: 'c2', type: 'group', title: 'Team', unread: 0, last_message_at: '2026-01-01T00:00:02.000Z' };
const secret: Conversation = { id: 's1', type: 'secret', peer: { id: 'eve' }, last_message_at: '2026-01-01T00:00:01.000Z' };

type Answers = Parameters<typeof fakeApi>[0];

function wire(fields: Partial<Message> & { id: string; seq: number }): Record<string, unknown> {
  return { conversation_id: 'c1', sender_id: 'bob', kind: 'text', body: `body ${fields.id}`, created_at: `2026-01-02T00:00:${String(fields.seq).padStart(2, '0')}.000Z`, ...fields };
}
const newFrame = (fields: Partial<Message> & { id: string; seq: number }): Frame => ({ v: 1, type: 'msg.new', payload: wire(fields) });

/** A connected store whose list has loaded, with the offline caches on a memory vault. */
async function connected(answers: Answers = {}, list: Conversation[] = [chat, team, secret]) {
  const { api, calls } = fakeApi({ conversations: () => ({ conversations: list }), messages: { messages: [] }, drafts: { drafts: [] }, ...answers });
  const rig = storeRig({ api });
  const vault = memoryCacheVault();
  const caches = { conversations: new ConversationCache(vault), messages: new MessageCache(vault) };
  const store = new MessagingStore({ ...rig.store.deps, caches });
  store.connect(session);
  rig.connections.at(-1)!.handlers.onStatus('open');
  await settle();
  const receive = async (frame: Frame) => {
    rig.connections.at(-1)!.handlers.onFrame(frame);
    await settle();
  };
  const entry = (id: string) => store.getState().conversations.find((c) => c.id === id);
  const order = () => store.getState().conversations.map((c) => c.id);
  const called = (name: string) => calls.filter((c) => c.name === name).map(({ params, body }) => ({ params, body }));
  return { store, rig, calls, called, caches, receive, entry, order };
}

const failing = (error: unknown) => () => {
  throw error;
};

describe('per-conversation settings', () => {
  it.each<[string, (s: MessagingStore) => Promise<void>, string, unknown, Partial<Conversation>, string | null]>([
    ['mute', (s) => s.muteChat('c1', true), 'setMuted', { muted: true }, { muted: true }, 'Sessize alındı'],
    ['unmute', (s) => s.muteChat('c1', false), 'setMuted', { muted: false }, { muted: false }, 'Bildirimler açıldı'],
    ['mark unread', (s) => s.markUnread('c1'), 'markUnread', undefined, { unread: 1 }, null],
    ['theme', (s) => s.themeChat('c1', 'forest'), 'setTheme', { theme: 'forest' }, { theme: 'forest' }, null],
    ['disappearing timer', (s) => s.setDisappear('c1', 3600), 'setDisappear', { seconds: 3600 }, { disappear_sec: 3600 }, null],
    ['accept a request', (s) => s.acceptRequest('c1'), 'acceptRequest', undefined, { is_request: false }, null],
  ])('%s calls the service, then changes the entry', async (_name, act, operation, body, fields, toast) => {
    const t = await connected({}, [{ ...chat, is_request: true }, team]);
    await act(t.store);
    expect(t.called(operation)).toEqual([{ params: { conv: 'c1' }, body }]);
    expect(t.entry('c1')).toMatchObject(fields);
    expect(t.store.getState().toast?.message ?? null).toBe(toast);
  });

  it('mark unread keeps a higher count', async () => {
    const t = await connected({}, [{ ...chat, unread: 4 }]);
    await t.store.markUnread('c1');
    expect(t.entry('c1')?.unread).toBe(4);
  });

  it.each<[string, (s: MessagingStore) => Promise<void>, Answers]>([
    ['mute', (s) => s.muteChat('c1', true), { setMuted: failing(new ApiError(500, 'down')) }],
    ['archive', (s) => s.archiveChat('c1', true), { setArchived: failing(new ApiError(0, 'offline')) }],
    ['theme', (s) => s.themeChat('c1', 'night'), { setTheme: failing(new ApiError(403, 'no')) }],
    ['clear', (s) => s.clearChat('c1'), { clearChat: failing(new ApiError(404, 'gone')) }],
    ['delete', (s) => s.deleteChat('c1'), { clearChat: failing(new ApiError(404, 'gone')) }],
    ['timer', (s) => s.setDisappear('c1', 30), { setDisappear: failing(new ApiError(400, 'bad')) }],
  ])('a failed %s is raised and changes nothing', async (_name, act, answers) => {
    const t = await connected(answers);
    await t.receive(newFrame({ id: 'm1', seq: 1 }));
    const before = t.store.getState();
    await expect(act(t.store)).rejects.toBeInstanceOf(ApiError);
    expect(t.store.getState()).toBe(before);
  });

  it.each<[string, (s: MessagingStore) => Promise<void>]>([
    ['an unknown theme', (s) => s.themeChat('c1', 'neon' as 'night')],
    ['a negative timer', (s) => s.setDisappear('c1', -1)],
    ['a fractional timer', (s) => s.setDisappear('c1', 1.5)],
  ])('%s is refused before any call', async (_name, act) => {
    const t = await connected();
    await expect(act(t.store)).rejects.toBeInstanceOf(RangeError);
    expect(t.calls.filter((c) => c.name.startsWith('set'))).toEqual([]);
  });

  it.each<[string, Answers, string]>([
    ['the service message', { setPinned: failing(new ApiError(409, 'Çok fazla sabit sohbet')) }, 'Çok fazla sabit sohbet'],
    ['the fixed text when there is none', { setPinned: failing(new Error('')) }, 'Sabitlenemedi'],
  ])('a failed pin shows %s and changes nothing', async (_name, answers, toast) => {
    const t = await connected(answers);
    await t.store.pinChat('c2', true);
    expect(t.store.getState().toast?.message).toBe(toast);
    expect(t.entry('c2')?.pinned).toBeUndefined();
  });

  it('pinning an archived chat unarchives it and moves it to the top; archiving a pinned one unpins it', async () => {
    const t = await connected({}, [chat, { ...team, archived: true }, secret]);
    t.rig.advance(5_000);
    await t.store.pinChat('c2', true);
    expect(t.entry('c2')).toMatchObject({ pinned: true, archived: false, pinned_at: new Date(start + 5_000).toISOString() });
    expect(t.order()).toEqual(['c2', 'c1', 's1']);
    await t.store.archiveChat('c2', true);
    expect(t.entry('c2')).toMatchObject({ pinned: false, archived: true, pinned_at: null });
    expect(t.order()).toEqual(['c1', 'c2', 's1']);
  });

  it('two pinned chats come first after a load, the latest pin first', async () => {
    const t = await connected({}, [chat, { ...secret, pinned: true, pinned_at: '2026-01-05T00:00:00Z' }, { ...team, pinned: true, pinned_at: '2026-01-06T00:00:00Z' }]);
    expect(t.order()).toEqual(['c2', 's1', 'c1']);
    // An arrival sorts by the last message alone until the next full sort.
    await t.receive(newFrame({ id: 'm1', seq: 1 }));
    expect(t.order()).toEqual(['c1', 'c2', 's1']);
  });

  it('reports with the fixed reason and confirms; a failure shows its message', async () => {
    let fail = false;
    const t = await connected({ report: () => (fail ? failing(new ApiError(429, ''))() : {}) });
    await t.store.report('bob', 'c1');
    expect(t.called('report')).toEqual([{ params: { target_id: 'bob', conversation_id: 'c1', reason: 'kullanici_sikayeti' }, body: undefined }]);
    expect(t.store.getState().toast?.message).toBe('Şikâyet iletildi');
    fail = true;
    await t.store.report('bob', 'c1');
    expect(t.store.getState().toast?.message).toBe('Şikâyet gönderilemedi');
  });

  it('a refused request acceptance shows "Kabul edilemedi" and keeps the request', async () => {
    const t = await connected({ acceptRequest: failing(new ApiError(403, 'no')) }, [{ ...chat, is_request: true }]);
    await t.store.acceptRequest('c1');
    expect(t.store.getState().toast?.message).toBe('Kabul edilemedi');
    expect(t.entry('c1')?.is_request).toBe(true);
  });
});

describe('clearing and deleting', () => {
  it('clearing removes the loaded messages, the plaintext history and the cache', async () => {
    vi.useFakeTimers();
    const t = await connected({ messages: { messages: [wire({ id: 'm1', seq: 1 })] } });
    await t.store.open('c1');
    await vi.advanceTimersByTimeAsync(cacheWriteDelayMs);
    expect(await t.caches.messages.readNewest('me', 'c1')).toHaveLength(1);
    t.rig.history.upsert('me', 'c1', { messageId: 'x', kind: 'text', body: 'secret' });
    await t.store.clearChat('c1');
    await vi.advanceTimersByTimeAsync(cacheWriteDelayMs);
    expect(t.store.getState().messages['c1']).toEqual([]);
    expect(t.rig.history.lookup('me', 'c1', { messageId: 'x' })).toBeNull();
    expect(await t.caches.messages.readNewest('me', 'c1')).toEqual([]);
  });

  it('deleting closes the open chat, and keeps it hidden across restarts until a message arrives', async () => {
    const t = await connected();
    await t.store.open('c1');
    t.store.setComposer('yarım');
    t.store.setReplyTo('m0');
    await t.store.deleteChat('c1');
    expect(t.called('clearChat')).toHaveLength(1);
    expect(t.order()).toEqual(['c2', 's1']);
    expect(t.store.getState()).toMatchObject({ openConversationId: null, replyTo: null, composer: '' });

    const restarted = await connected({ conversation: { conversation: chat } });
    expect(restarted.order()).toEqual(['c2', 's1']);
    await restarted.receive(newFrame({ id: 'm9', seq: 9 }));
    expect(restarted.order()).toContain('c1');

    const again = await connected();
    expect(again.order()).toContain('c1');
  });

  it('a deleted chat returns on the next load when the list shows a newer message, even without a live frame', async () => {
    const t = await connected();
    await t.store.deleteChat('c1');
    const unchanged = await connected();
    expect(unchanged.order()).not.toContain('c1');
    const newer = await connected({}, [{ ...chat, last_message_at: '2026-01-03T00:00:00.000Z' }, team]);
    expect(newer.order()).toEqual(['c1', 'c2']);
  });

  it('a disappearing timer deletes the cache, and later messages are not cached', async () => {
    vi.useFakeTimers();
    const t = await connected({ messages: { messages: [wire({ id: 'm1', seq: 1 })] } });
    await t.store.open('c1');
    await vi.advanceTimersByTimeAsync(cacheWriteDelayMs);
    expect(await t.caches.messages.readNewest('me', 'c1')).toHaveLength(1);
    await t.store.setDisappear('c1', 30);
    await t.receive(newFrame({ id: 'm2', seq: 2 }));
    await vi.advanceTimersByTimeAsync(cacheWriteDelayMs);
    expect(await t.caches.messages.readNewest('me', 'c1')).toEqual([]);
  });
});

describe('opening', () => {
  function deferred<T>() {
    let resolve!: (value: T) => void;
    const promise = new Promise<T>((r) => (resolve = r));
    return { promise, resolve };
  }

  it('merges the newest page with messages that arrived or were sent while it was on its way', async () => {
    const page = deferred<unknown>();
    const t = await connected({ messages: () => page.promise, conversation: { conversation: { ...chat, title: 'fresh', unread: 9 } } });
    const opening = t.store.open('c1');
    await t.receive(newFrame({ id: 'live', seq: 5 }));
    t.store.setComposer('giden');
    await t.store.send(session);
    page.resolve({ messages: [wire({ id: 'm1', seq: 1 }), wire({ id: 'm2', seq: 2 })] });
    await opening;
    const list = t.store.getState().messages['c1']!;
    expect(list.map((m) => m.id).slice(0, 3)).toEqual(['m1', 'm2', 'live']);
    expect(list.at(-1)).toMatchObject({ body: 'giden', status: 'pending' });
    expect(t.entry('c1')).toMatchObject({ title: 'fresh', unread: 0, unread_mentions: 0 });
  });

  it('a failed record fetch is ignored', async () => {
    const t = await connected({ conversation: failing(new ApiError(500, 'down')), messages: { messages: [wire({ id: 'm1', seq: 1 })] } });
    await t.store.open('c1');
    expect(t.store.getState().messages['c1']?.map((m) => m.id)).toEqual(['m1']);
  });

  it('switching saves the old draft at once and loads the new one; an encrypted draft stays on this device', async () => {
    const t = await connected();
    await t.store.open('c1');
    t.store.setComposer('bob için');
    t.store.setReplyTo('m0');
    await t.store.open('s1');
    expect(t.called('putDraft')).toEqual([{ params: { conv: 'c1' }, body: { body: 'bob için' } }]);
    expect(t.store.getState()).toMatchObject({ composer: '', replyTo: null });
    t.store.setComposer('gizli taslak');
    await t.store.open('c1');
    expect(t.store.getState().composer).toBe('bob için');
    await t.store.open('s1');
    expect(t.store.getState().composer).toBe('gizli taslak');
    expect(t.called('putDraft').map((c) => c.params)).toEqual([{ conv: 'c1' }, { conv: 'c1' }]);
    expect(JSON.stringify(storage().entries())).not.toContain('gizli taslak');

    const restarted = await connected();
    await restarted.store.open('s1');
    expect(restarted.store.getState().composer).toBe('');
    await restarted.store.open('c1');
    expect(restarted.store.getState().composer).toBe('bob için');
  });

  it('typing saves the draft 600 ms after the last change; back to the list saves it at once', async () => {
    vi.useFakeTimers();
    const t = await connected();
    await t.store.open('c2');
    t.store.setComposer('a');
    await vi.advanceTimersByTimeAsync(599);
    expect(t.called('putDraft')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.called('putDraft')).toEqual([{ params: { conv: 'c2' }, body: { body: 'a' } }]);
    t.store.setComposer('ab');
    t.store.backToList();
    expect(t.called('putDraft').at(-1)).toEqual({ params: { conv: 'c2' }, body: { body: 'ab' } });
    expect(t.store.getState()).toMatchObject({ openConversationId: null, composer: '' });
    const typing = t.rig.connections.at(-1)!.sent.filter((f) => f.type === 'typing').map((f) => f.payload);
    expect(typing.at(-1)).toEqual({ conversation_id: 'c2', on: false });
  });

  it('the service drafts of the load are kept, and the open chat gets its own when the composer is blank', async () => {
    const drafts = { drafts: [{ conversation_id: 'c1', body: 'sunucudan' }, { conversation_id: 's1', body: 'olmamalı' }, { conversation_id: 'zz', body: 'x' }] };
    const t = await connected({ drafts });
    expect(storage().getItem('tavu.draft.me.c1')).toBe('sunucudan');
    expect(JSON.stringify(storage().entries())).not.toContain('olmamalı');
    await t.store.open('c1');
    expect(t.store.getState().composer).toBe('sunucudan');
    t.store.setComposer('benim');
    await t.store.loadDrafts();
    expect(t.store.getState().composer).toBe('benim');
  });
});

describe('starting chats', () => {
  const answered = (c: Conversation) => ({ openDirect: { conversation: c }, sendFriendRequest: { relation: 'weird' } });

  it.each<[string, Conversation[], { identity_pubkey?: string }, string | null, boolean]>([
    ['a secret chat already exists', [{ ...secret, peer: { id: 'bob' } }, chat], {}, null, true],
    ['only a direct chat exists', [chat], { identity_pubkey: 'k' }, null, false],
    ['a new person with a key and the default on', [], { identity_pubkey: 'k' }, null, true],
    ['a new person with a key and the default off', [], { identity_pubkey: 'k' }, '0', false],
    ['a new person without a key', [], {}, null, false],
  ])('%s', async (_name, list, person, preference, secretChosen) => {
    if (preference !== null) storage().setItem('tavu.pref.defaultSecret', preference);
    const t = await connected(answered({ ...chat, id: 'new' }), list);
    await t.store.startChat({ id: 'bob', relation: 'friend', ...person });
    expect(t.called('openDirect')).toEqual([{ params: { user_id: 'bob', secret: secretChosen }, body: undefined }]);
  });

  it('sends a friend request unless friends, places the chat in front and opens it', async () => {
    const fresh: Conversation = { id: 'n1', type: 'direct', peer: { id: 'zed' } };
    const t = await connected(answered(fresh));
    expect(await t.store.startChat({ id: 'zed' }, false)).toBe('outgoing');
    expect(t.called('sendFriendRequest')).toEqual([{ params: { user_id: 'zed' }, body: undefined }]);
    expect(t.order()[0]).toBe('n1');
    expect(t.store.getState().openConversationId).toBe('n1');
    expect(await t.store.startChat({ id: 'zed', relation: 'friend' }, false)).toBe('friend');
    expect(t.called('sendFriendRequest')).toHaveLength(1);
    expect(t.order().filter((id) => id === 'n1')).toHaveLength(1);
  });

  it('a failed friend request does not stop the chat; a failed open is raised', async () => {
    const t = await connected({ openDirect: { conversation: chat }, sendFriendRequest: failing(new ApiError(0, 'offline')) });
    expect(await t.store.startChat({ id: 'bob', relation: 'none' }, false)).toBe('none');
    expect(t.store.getState().openConversationId).toBe('c1');
    const refused = await connected({ openDirect: failing(new ApiError(403, 'blocked')) });
    await expect(refused.store.startChat({ id: 'bob', relation: 'friend' })).rejects.toThrow('blocked');
    expect(refused.store.getState().openConversationId).toBeNull();
  });

  it('opens saved messages, adding the chat in front once', async () => {
    const saved: Conversation = { id: 'sv', type: 'direct', saved: true };
    const t = await connected({ savedConversation: { conversation: saved } });
    await t.store.openSaved();
    await t.store.openSaved();
    expect(t.order()).toEqual(['sv', 'c1', 'c2', 's1']);
    expect(t.store.getState().openConversationId).toBe('sv');
  });
});
