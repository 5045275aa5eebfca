import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api/errors';
import type { Frame } from '../realtime/frame';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import { cacheWriteDelayMs } from './cacheWriter';
import { prefetchDelayMs } from './historyPrefetch';
import type { Conversation } from './conversation';
import { ConversationCache } from './conversationCache';
import type { Message } from './message';
import { MessageCache } from './messageCache';
import { MessagingStore } from './store';
import { memoryCacheVault } from './testing/cacheVault';
import { fakeApi, settle, storeRig, testSession } from './testing/store';
import { deferred } from '../../testing/deferred';

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
});
afterEach(() => {
  vi.useRealTimers();
});

const session = testSession('me');
const chat: Conversation = { id: 'c1', type: 'group', title: 'Team', last_message_at: '2026-01-01T00:00:02.000Z' };
const secret: Conversation = { id: 's1', type: 'secret', title: 'Bob', last_message_at: '2026-01-01T00:00:01.000Z' };

function message(seq: number, fields: Partial<Message> = {}): Message {
  return { id: `m${seq}`, conversation_id: 'c1', sender_id: 'bob', seq, kind: 'text', body: `body ${seq}`, created_at: `2026-01-02T00:00:${String(seq).padStart(2, '0')}.000Z`, ...fields };
}
const newFrame = (m: Message): Frame => ({ v: 1, type: 'msg.new', payload: { ...m } });

/** The usual store rig, with the offline caches on a memory vault. */
function cachedRig(answers: Parameters<typeof fakeApi>[0]) {
  const vault = memoryCacheVault();
  const caches = { conversations: new ConversationCache(vault), messages: new MessageCache(vault) };
  const { api } = fakeApi(answers);
  const rig = storeRig({ api });
  const store = new MessagingStore({ ...rig.store.deps, caches });
  /** Connects and lets the list load, so frames for its conversations apply. */
  const connect = async (who = session) => {
    store.connect(who);
    rig.connections.at(-1)!.handlers.onStatus('open');
    await settle();
  };
  const receive = async (frame: Frame) => {
    rig.connections.at(-1)!.handlers.onFrame(frame);
    await settle();
  };
  return { store, vault, caches, connect, receive };
}
const ids = (list: readonly { id: string }[] | null | undefined) => (list ?? []).map((m) => m.id);

describe('opening a conversation with a cached copy', () => {
  it('shows the cached messages first, then merges the page without losing newer ones', async () => {
    const page = deferred<unknown>();
    const rig = cachedRig({ conversations: { conversations: [chat] }, messages: () => page.promise });
    await rig.caches.messages.cacheMessages('me', chat, [1, 2, 3, 4].map((s) => message(s, { status: 'sent' })), true);
    await rig.connect();
    const opening = rig.store.open('c1');
    await settle();
    expect(ids(rig.store.getState().messages['c1'])).toEqual(['m1', 'm2', 'm3', 'm4']);
    await rig.receive(newFrame(message(6)));
    page.resolve({ messages: [message(2), message(4, { body: 'edited on the service' }), message(5)] });
    await opening;
    const list = rig.store.getState().messages['c1']!;
    // m1 lies below the page and stays; m3 lies inside it and the service no longer has it; m6 came live.
    expect(ids(list)).toEqual(['m1', 'm2', 'm4', 'm5', 'm6']);
    expect(list.find((m) => m.id === 'm4')!.body).toBe('edited on the service');
  });

  it.each([
    { name: 'no network', error: new ApiError(0, 'offline'), shown: ['m1', 'm2'] },
    { name: 'a service outage', error: new ApiError(503, 'down'), shown: ['m1', 'm2'] },
    { name: 'a plain network failure', error: new TypeError('fetch failed'), shown: ['m1', 'm2'] },
    { name: 'a refusal', error: new ApiError(403, 'not a member'), shown: [] },
    { name: 'a missing conversation', error: new ApiError(404, 'gone'), shown: [] },
  ])('when the page fails with $name the cache shows $shown', async ({ error, shown }) => {
    const rig = cachedRig({
      conversations: { conversations: [chat] },
      messages: () => {
        throw error;
      },
    });
    await rig.caches.messages.cacheMessages('me', chat, [message(1), message(2)], true);
    rig.store.connect(session);
    await settle();
    await rig.store.open('c1');
    await settle();
    expect(ids(rig.store.getState().messages['c1'])).toEqual(shown);
  });

  it('a conversation already loaded is not read from the cache again', async () => {
    const rig = cachedRig({ conversations: { conversations: [chat] }, messages: { messages: [message(7)] } });
    await rig.caches.messages.cacheMessages('me', chat, [message(1)], true);
    await rig.connect();
    await rig.receive(newFrame(message(6)));
    await rig.store.open('c1');
    expect(ids(rig.store.getState().messages['c1'])).toEqual(['m6', 'm7']);
  });
});

describe('loading the list with a cached copy', () => {
  it.each([
    { name: 'no network', error: new ApiError(0, 'offline'), shown: ['c1'] },
    { name: 'a service outage', error: new ApiError(500, 'down'), shown: ['c1'] },
    { name: 'an expired session', error: new ApiError(401, 'unauthorized'), shown: [] },
  ])('when the service fails with $name the list shows $shown', async ({ error, shown }) => {
    const rig = cachedRig({
      conversations: () => {
        throw error;
      },
    });
    await rig.caches.conversations.write('me', [chat]);
    rig.store.connect(session);
    await rig.store.loadConversations();
    await settle();
    expect(ids(rig.store.getState().conversations)).toEqual(shown);
  });

  it('the service list replaces the cached one', async () => {
    const answer = deferred<unknown>();
    const other: Conversation = { id: 'c2', type: 'direct', title: 'Ann' };
    const rig = cachedRig({ conversations: () => answer.promise });
    await rig.caches.conversations.write('me', [chat]);
    rig.store.connect(session);
    const loading = rig.store.loadConversations();
    await settle();
    expect(ids(rig.store.getState().conversations)).toEqual(['c1']);
    answer.resolve({ conversations: [other] });
    await loading;
    expect(ids(rig.store.getState().conversations)).toEqual(['c2']);
  });
});

describe('saving the caches', () => {
  it('writes the list and changed message lists once the store has been quiet a while', async () => {
    vi.useFakeTimers();
    const rig = cachedRig({ conversations: { conversations: [chat, secret] }, messages: { messages: [] } });
    rig.store.connect(session);
    await rig.store.loadConversations();
    await rig.receive(newFrame(message(1)));
    await rig.receive(newFrame(message(2, { conversation_id: 's1', body: 'secret plaintext' })));
    expect(ids(rig.store.getState().messages['s1'])).toEqual(['m2']);
    vi.advanceTimersByTime(cacheWriteDelayMs - 1);
    await settle();
    expect(rig.vault.records.size).toBe(0);
    await rig.receive(newFrame(message(3)));
    vi.advanceTimersByTime(cacheWriteDelayMs);
    await settle();
    expect(ids(await rig.caches.conversations.read('me'))).toEqual(['c1']);
    expect(ids(await rig.caches.messages.readNewest('me', 'c1'))).toEqual(['m1', 'm3']);
    expect([...rig.vault.records.keys()].some((k) => k.includes('s1'))).toBe(false);
    expect([...rig.vault.records.values()].some((v) => v.includes('secret plaintext'))).toBe(false);
  });

  it('a new session does not save what the previous user had on screen', async () => {
    vi.useFakeTimers();
    const rig = cachedRig({ conversations: { conversations: [chat] }, messages: { messages: [] } });
    rig.store.connect(session);
    await rig.store.loadConversations();
    await rig.receive(newFrame(message(1)));
    await rig.connect(testSession('other'));
    vi.advanceTimersByTime(cacheWriteDelayMs * 2);
    await settle();
    expect([...rig.vault.records.keys()].filter((k) => k.startsWith('tavu.cache.v1.other.msgs'))).toEqual([]);
    expect(ids(await rig.caches.conversations.read('other'))).toEqual(['c1']);
  });
});

describe('prefetching history into the cache', () => {
  it('starts a while after the first list of the session arrives', async () => {
    vi.useFakeTimers();
    const rig = cachedRig({ conversations: { conversations: [chat, secret] }, messages: { messages: [message(1), message(2)] } });
    await rig.connect();
    await rig.store.loadConversations();
    vi.advanceTimersByTime(prefetchDelayMs - 1);
    await settle();
    expect(await rig.caches.messages.readNewest('me', 'c1')).toEqual([]);
    vi.advanceTimersByTime(1);
    await settle();
    expect(ids(await rig.caches.messages.readNewest('me', 'c1'))).toEqual(['m1', 'm2']);
    expect(await rig.caches.messages.readNewest('me', 's1')).toEqual([]);
  });
});
