// Disappearing messages leave the timeline and the list at their expiry time, on one timer.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { rowPreview } from '../conversations/row';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import type { Conversation } from './conversation';
import { ExpiryTimer } from './expiry';
import type { Message } from './message';
import { MessagingStore } from './store';
import { fakeApi, settle, storeRig, testSession } from './testing/store';

const start = Date.parse('2026-01-02T00:00:00.000Z');

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  vi.useFakeTimers({ now: start });
});
afterEach(() => {
  vi.useRealTimers();
});

const session = testSession('me');
const iso = (ms: number) => new Date(start + ms).toISOString();
const chat: Conversation = { id: 'c1', type: 'direct', peer: { id: 'bob' }, disappear_sec: 30, last_message_at: iso(-1000), last_message_preview: 'kalıcı' };
const kept: Message = { id: 'm1', conversation_id: 'c1', sender_id: 'bob', seq: 1, kind: 'text', body: 'kalıcı', created_at: iso(-60_000) };
const expiring = (id: string, seq: number, expiresIn: number, fields: Partial<Message> = {}): Message => ({
  id,
  conversation_id: 'c1',
  sender_id: 'bob',
  seq,
  kind: 'text',
  body: `kaybolacak ${id}`,
  created_at: iso(expiresIn - 30_000),
  expires_at: iso(expiresIn),
  ...fields,
});

/** A store on the page's clock, its service answering `conversations`, `page` and the record of c1. */
async function connected(conversations: Conversation[], page: Message[], record: Conversation = chat) {
  const { api } = fakeApi({ conversations: { conversations }, messages: { messages: page }, conversation: { conversation: record } });
  const rig = storeRig({ api });
  const store = new MessagingStore({ ...rig.store.deps, now: () => Date.now() });
  store.connect(session);
  rig.connections.at(-1)!.handlers.onStatus('open');
  await vi.advanceTimersByTimeAsync(0);
  const receive = async (message: Message) => {
    rig.connections.at(-1)!.handlers.onFrame({ v: 1, type: 'msg.new', payload: { ...message } });
    await vi.advanceTimersByTimeAsync(0);
  };
  return { store, history: rig.history, receive };
}

const ids = (store: MessagingStore) => (store.getState().messages['c1'] ?? []).map((m) => m.id);
const row = (store: MessagingStore, id = 'c1') => rowPreview(store.getState().conversations.find((c) => c.id === id)!, false);

describe('disappearing messages', () => {
  it('leave the open timeline at their expiry time, not before, and the row moves to the message before', async () => {
    const { store } = await connected([chat], [kept, expiring('m2', 2, 30_000), expiring('m3', 3, 45_000)]);
    await store.open('c1');
    await settle();
    await vi.advanceTimersByTimeAsync(29_999);
    expect(ids(store)).toEqual(['m1', 'm2', 'm3']);
    await vi.advanceTimersByTimeAsync(1);
    expect(ids(store)).toEqual(['m1', 'm3']);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(ids(store)).toEqual(['m1']);
    expect(row(store)).toBe('kalıcı');
  });

  it('one that arrives in a closed chat takes the row until the timer runs out; then the service says what is left', async () => {
    const { store, receive } = await connected([chat], [], { ...chat, last_message_preview: 'kalıcı' });
    // Live frames carry no expiry: the chat's timer gives it.
    const { expires_at: _none, ...live } = expiring('m2', 2, 30_000);
    await receive(live);
    expect(row(store)).toBe('kaybolacak m2');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(ids(store)).toEqual([]);
    expect(row(store)).toBe('kalıcı');
  });

  it('one that is already past its time when a page brings it is dropped at once', async () => {
    const { store } = await connected([chat], [kept, expiring('m2', 2, -5_000)]);
    await store.open('c1');
    await vi.advanceTimersByTimeAsync(0);
    expect(ids(store)).toEqual(['m1']);
  });

  it('an encrypted chat not opened on this device keeps "Şifreli mesaj" only until its last message disappears', async () => {
    const secret: Conversation = { id: 's1', type: 'secret', peer: { id: 'bob' }, disappear_sec: 30, last_message_at: iso(-10_000) };
    const { store } = await connected([secret], []);
    expect(row(store, 's1')).toBe('Şifreli mesaj');
    await vi.advanceTimersByTimeAsync(20_000);
    expect(row(store, 's1')).toBe('Mesaj yok');
  });

  it('arming again replaces the time armed before: one timer, whatever the number of messages', () => {
    const fired: number[] = [];
    const timer = new ExpiryTimer(
      () => Date.now(),
      () => fired.push(Date.now()),
    );
    const before = vi.getTimerCount();
    for (const at of [start + 5_000, start + 3_000, start + 9_000]) timer.arm(at);
    expect(vi.getTimerCount() - before).toBe(1);
    vi.advanceTimersByTime(10_000);
    expect(fired).toEqual([start + 9_000]);
  });
});
