import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Frame } from '../realtime/frame';
import { sendRealtime } from '../realtime/sendHook';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import type { Conversation } from './conversation';
import { type Message, pendingSeq } from './message';
import { outboxKey, outboxPut, outboxMarkFailed } from './outbox';
import { fakeApi, settle, storeRig, testSession } from './testing/store';

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
});

const session = testSession('me');
const chat: Conversation = { id: 'c1', type: 'direct', title: 'Bob', last_seq: 0, unread: 0, last_message_at: '2026-01-01T00:00:00.000Z' };
const other: Conversation = { id: 'c2', type: 'group', title: 'Team', last_seq: 0, unread: 0, last_message_at: '2026-01-01T00:00:01.000Z' };

function wire(fields: Partial<Message> & { id: string; seq: number }): Record<string, unknown> {
  return { conversation_id: 'c1', sender_id: 'bob', kind: 'text', body: `body ${fields.id}`, created_at: `2026-01-02T00:00:${String(fields.seq).padStart(2, '0')}.000Z`, ...fields };
}
const newFrame = (fields: Partial<Message> & { id: string; seq: number }): Frame => ({ v: 1, type: 'msg.new', payload: wire(fields) });
const sendFrame = (id: string, conversation = 'c1'): Frame => ({ v: 1, type: 'msg.send', id, payload: { conversation_id: conversation, kind: 'text', body: id } });

async function connected(options: Parameters<typeof storeRig>[0] = { conversations: [chat, other] }) {
  const rig = storeRig(options);
  rig.store.connect(session);
  rig.connections[0]!.handlers.onStatus('open');
  await settle();
  return rig;
}

describe('frames of feature areas', () => {
  it('go to their area: immediate ones ahead of the queue, the others in it, the rest to the messages', async () => {
    const rig = await connected();
    const seen: string[] = [];
    let release = () => undefined as void;
    const blocked = new Promise<void>((resolve) => (release = resolve));
    rig.store.routeFrames({ prefix: 'slow.', immediate: false, handle: (frame) => blocked.then(() => void seen.push(frame.type)) });
    const stop = rig.store.routeFrames({ prefix: 'call.', immediate: true, handle: (frame) => void seen.push(frame.type) });
    const handlers = rig.connections[0]!.handlers;
    handlers.onFrame({ v: 1, type: 'slow.one' });
    handlers.onFrame(newFrame({ id: 'm1', seq: 1 }));
    handlers.onFrame({ v: 1, type: 'call.invite' });
    await settle();
    expect(seen).toEqual(['call.invite']);
    expect(rig.store.getState().messages['c1']).toBeUndefined();
    release();
    await settle();
    expect(seen).toEqual(['call.invite', 'slow.one']);
    expect(rig.store.getState().messages['c1']?.map((m) => m.id)).toEqual(['m1']);
    stop();
    handlers.onFrame({ v: 1, type: 'call.hangup' });
    await settle();
    expect(seen).toEqual(['call.invite', 'slow.one']);
  });

  it('a route that claims some frames of its prefix leaves the others to the messages', async () => {
    const rig = await connected();
    const claimed: string[] = [];
    rig.store.routeFrames({ prefix: 'error', immediate: true, claims: (frame) => frame.id === 'call-1', handle: (frame) => void claimed.push(frame.id ?? '') });
    const handlers = rig.connections[0]!.handlers;
    handlers.onFrame({ v: 1, type: 'error', id: 'call-1', payload: { message: 'Aranamaz' } });
    await settle();
    expect([claimed, rig.store.getState().flood]).toEqual([['call-1'], null]);
    handlers.onFrame({ v: 1, type: 'error', id: 'p1', payload: { message: 'Yasak' } });
    await settle();
    expect(claimed).toEqual(['call-1']);
    expect(rig.store.getState().flood?.message).toBe('Yasak');
  });
});

describe('connection', () => {
  it('opens one connection per session, installs the send hook and reports its status', async () => {
    const rig = storeRig({ conversations: [chat] });
    rig.store.connect(session);
    const [connection] = rig.connections;
    expect(connection!.connected).toBe(1);
    expect(sendRealtime({ v: 1, type: 'typing' })).toBe(true);
    expect(connection!.sent.map((f) => f.type)).toEqual(['typing']);
    connection!.handlers.onStatus('connecting');
    expect(rig.store.getState()).toMatchObject({ status: 'connecting', connected: false });
    connection!.handlers.onStatus('open');
    expect(rig.store.getState()).toMatchObject({ status: 'open', connected: true });
    await settle();
    expect(rig.store.getState().conversations.map((c) => c.id)).toEqual(['c1']);
  });

  it.each([
    [false, 1],
    [true, 2],
  ])('a socket closed as signed out asks the session store once; still signed in %s → %i connects', async (stillSignedIn, connects) => {
    const rig = storeRig({ conversations: [chat], stillSignedIn });
    rig.store.connect(session);
    const connection = rig.connections[0]!;
    connection.handlers.onSignedOut!();
    await settle();
    expect(rig.endedSessions).toEqual([session]);
    expect(connection.connected).toBe(connects);
  });

  it('a signed-out close of a replaced session is ignored', async () => {
    const rig = storeRig({ conversations: [chat], stillSignedIn: true });
    rig.store.connect(session);
    const first = rig.connections[0]!;
    rig.store.connect(testSession('me', 'dev-2'));
    first.handlers.onSignedOut!();
    await settle();
    expect(rig.endedSessions).toEqual([]);
    expect(first.connected).toBe(1);
  });

  it('a new session closes the old connection and ignores its late events', async () => {
    const rig = await connected();
    const first = rig.connections[0]!;
    rig.store.connect(testSession('me', 'dev-2'));
    expect(first.closed).toBe(true);
    first.handlers.onStatus('closed');
    await rig.receive(newFrame({ id: 'late', seq: 1 }));
    first.handlers.onFrame(newFrame({ id: 'late2', seq: 2 }));
    await settle();
    expect(rig.store.getState().status).not.toBe('closed');
    expect(rig.store.getState().messages['c1']?.map((m) => m.id)).toEqual(['late']);
  });

  it('disconnect closes, removes the send hook and empties the state', async () => {
    const rig = await connected();
    await rig.receive(newFrame({ id: 'm1', seq: 1 }));
    rig.store.disconnect();
    expect(rig.connections[0]!.closed).toBe(true);
    expect(sendRealtime({ v: 1, type: 'typing' })).toBe(false);
    expect(rig.store.getState()).toMatchObject({ connected: false, conversations: [], messages: {}, openConversationId: null });
  });

  it('a new token goes to the connection for its next attempt', async () => {
    const rig = await connected();
    rig.store.updateToken('fresh');
    expect(rig.connections[0]!.token).toBe('fresh');
  });

  it('fills the retry table with the failed outbox frames of this user', () => {
    outboxPut('me', sendFrame('f1'));
    outboxPut('me', sendFrame('p1'));
    outboxMarkFailed('me', 'f1');
    outboxPut('someone-else', sendFrame('x'));
    outboxMarkFailed('someone-else', 'x');
    const rig = storeRig();
    rig.store.connect(session);
    expect([...rig.store.getState().retryFrames.keys()]).toEqual(['f1']);
    expect(localStorage.getItem(outboxKey('me'))).toContain('p1');
  });

  it('loads the list when the session starts, without waiting for a socket that may never open', async () => {
    const { api } = fakeApi({ conversations: () => ({ conversations: [chat] }) });
    const rig = storeRig({ api });
    rig.store.connect(session);
    rig.connections[0]!.handlers.onStatus('closed');
    await settle();
    expect(rig.store.getState().conversations.map((c) => c.id)).toEqual(['c1']);
  });

  it('a list fetched again keeps the records of unchanged conversations and replaces changed ones', async () => {
    let list = [chat, other];
    const { api } = fakeApi({ conversations: () => ({ conversations: list }) });
    const rig = storeRig({ api });
    rig.store.connect(session);
    await settle();
    const records = () => new Map(rig.store.getState().conversations.map((c) => [c.id, c]));
    const before = records();
    list = [chat, { ...other, title: 'Yeni ad' }];
    await rig.store.loadConversations();
    const after = records();
    expect(after.get('c1')).toBe(before.get('c1'));
    expect(after.get('c2')).not.toBe(before.get('c2'));
    expect(after.get('c2')?.title).toBe('Yeni ad');
  });

  it('after a reconnect fetches the list and the open conversation again, so missed messages appear', async () => {
    let page: unknown[] = [];
    const { api, calls } = fakeApi({ conversations: () => ({ conversations: [chat] }), messages: () => ({ messages: page }) });
    const rig = storeRig({ api });
    rig.store.connect(session);
    const connection = rig.connections[0]!;
    connection.handlers.onStatus('open');
    await settle();
    await rig.store.open('c1');
    connection.handlers.onStatus('closed');
    expect(rig.store.getState().connected).toBe(false);
    const count = (name: string) => calls.filter((c) => c.name === name).length;
    const [lists, pages] = [count('conversations'), count('messages')];
    page = [wire({ id: 'missed', seq: 1 })];
    connection.handlers.onStatus('connecting');
    connection.handlers.onStatus('open');
    await settle();
    expect([count('conversations'), count('messages')]).toEqual([lists + 1, pages + 1]);
    expect(rig.store.getState().messages['c1']?.map((m) => m.id)).toEqual(['missed']);
  });
});

describe('receiving', () => {
  const unreadOf = (rig: Awaited<ReturnType<typeof connected>>, id = 'c1') => rig.store.getState().conversations.find((c) => c.id === id);

  it('the same message by frame twice and in a page once counts unread once', async () => {
    const { api } = fakeApi({ conversations: { conversations: [chat] }, messages: { messages: [wire({ id: 'm1', seq: 1 })] } });
    const rig = await connected({ api });
    await rig.receive(newFrame({ id: 'm1', seq: 1 }));
    await rig.store.loadMore();
    await rig.receive(newFrame({ id: 'm1', seq: 1 }));
    expect(rig.store.getState().messages['c1']).toHaveLength(1);
    expect(unreadOf(rig)?.unread).toBe(1);
  });

  it('seq 7 then 5: both are kept in order, both count, the list shows the newer', async () => {
    const rig = await connected();
    await rig.receive(newFrame({ id: 'm7', seq: 7, body: 'seven' }));
    await rig.receive(newFrame({ id: 'm5', seq: 5, body: 'five', created_at: '2026-01-03T00:00:00.000Z' }));
    expect(rig.store.getState().messages['c1']?.map((m) => m.seq)).toEqual([5, 7]);
    expect(unreadOf(rig)).toMatchObject({ unread: 2, last_seq: 7, last_message_preview: 'seven', last_message_at: '2026-01-02T00:00:07.000Z' });
  });

  it('keeps the conversation list newest first', async () => {
    const rig = await connected();
    await rig.receive(newFrame({ id: 'm1', seq: 1 }));
    expect(rig.store.getState().conversations.map((c) => c.id)).toEqual(['c1', 'c2']);
  });

  it.each<[string, Partial<Message>, number, string | undefined, boolean]>([
    ["someone else's text", {}, 1, 'body m1', true],
    ["someone else's reaction", { kind: 'reaction', body: '{"t":"x","e":"👍"}' }, 0, undefined, false],
    ['my message from another device', { sender_id: 'me', client_id: 'other-device' }, 0, 'body m1', false],
  ])('%s', async (_name, fields, unread, preview, notified) => {
    const rig = await connected();
    rig.hide();
    await rig.receive(newFrame({ id: 'm1', seq: 1, ...fields }));
    expect(unreadOf(rig)?.unread).toBe(unread);
    expect(unreadOf(rig)?.last_message_preview).toBe(preview);
    expect(rig.notifications.length > 0).toBe(notified);
    if (fields.sender_id === 'me') expect(rig.store.getState().messages['c1']?.[0]?.status).toBe('sent');
  });

  it('my own send: "msg.ok" then the echo leave one sent message and no unread', async () => {
    const rig = await connected();
    rig.store.update((s) => ({
      ...s,
      messages: { c1: [{ id: 'cid', client_id: 'cid', conversation_id: 'c1', sender_id: 'me', seq: pendingSeq, kind: 'text', body: 'hi', created_at: 'x', status: 'pending' }] },
    }));
    await rig.receive({ v: 1, type: 'msg.ok', id: 'cid', payload: { message_id: 'srv', conversation_id: 'c1', seq: 3, created_at: '2026-01-02T00:00:03.000Z' } });
    await rig.receive(newFrame({ id: 'srv', seq: 3, sender_id: 'me', client_id: 'cid', body: 'hi' }));
    expect(rig.store.getState().messages['c1']).toEqual([expect.objectContaining({ id: 'srv', seq: 3, status: 'sent' })]);
    expect(unreadOf(rig)?.unread).toBe(0);
  });

  // The echo of an own encrypted send carries no body and cannot be opened here: the pending text stays.
  it.each([
    ['"msg.ok" first', ['ok', 'echo']],
    ['the echo first', ['echo', 'ok']],
  ])('an own secret message keeps its text when its unreadable echo arrives, %s', async (_name, order) => {
    const secret: Conversation = { ...chat, type: 'secret' };
    const rig = await connected({ conversations: [secret] });
    rig.store.update((s) => ({
      ...s,
      messages: { c1: [{ id: 'cid', client_id: 'cid', conversation_id: 'c1', sender_id: 'me', seq: pendingSeq, kind: 'text', body: 'gizli', ciphertext: 'TSv2.x', created_at: 'x', status: 'pending' }] },
    }));
    const frames: Record<string, Frame> = {
      ok: { v: 1, type: 'msg.ok', id: 'cid', payload: { message_id: 'srv', conversation_id: 'c1', seq: 3, created_at: '2026-01-02T00:00:03.000Z' } },
      echo: newFrame({ id: 'srv', seq: 3, sender_id: 'me', client_id: 'cid', body: '', ciphertext: 'TSv2.x' }),
    };
    for (const name of order) await rig.receive(frames[name]!);
    expect(rig.store.getState().messages['c1']).toEqual([expect.objectContaining({ id: 'srv', seq: 3, body: 'gizli', status: 'sent' })]);
  });

  it('reads the new message of the open conversation at once', async () => {
    const rig = await connected();
    await rig.store.open('c1');
    await rig.receive(newFrame({ id: 'm4', seq: 4 }));
    expect(unreadOf(rig)?.unread).toBe(0);
    expect(rig.connections[0]!.sent.filter((f) => f.type === 'msg.read').map((f) => f.payload)).toEqual([{ conversation_id: 'c1', seq: 4 }]);
  });

  const readsSent = (rig: Awaited<ReturnType<typeof connected>>) => rig.connections[0]!.sent.filter((f) => f.type === 'msg.read').map((f) => f.payload);

  it.each([
    ['a message arriving in the open conversation', false, [{ id: 'm4', seq: 4 }], 1, { conversation_id: 'c1', seq: 4 }],
    ['a conversation opened behind the cover', true, [], 0, { conversation_id: 'c1', seq: 3 }],
  ])('while the page is covered, %s is not read until the cover lifts', async (_case, openCovered, arriving, unreadCovered, read) => {
    const { api } = fakeApi({ conversations: { conversations: [chat, other] }, messages: { messages: [wire({ id: 'm3', seq: 3 })] }, conversation: {} });
    const rig = await connected({ api });
    if (!openCovered) await rig.store.open('c1');
    const before = readsSent(rig).length;
    rig.cover(true);
    if (openCovered) await rig.store.open('c1');
    for (const message of arriving) await rig.receive(newFrame(message));
    expect(readsSent(rig)).toHaveLength(before);
    expect(unreadOf(rig)?.unread).toBe(unreadCovered);

    rig.cover(false);
    expect(unreadOf(rig)?.unread).toBe(0);
    expect(readsSent(rig).slice(before)).toEqual([read]);
    rig.cover(true);
    rig.cover(false);
    expect(readsSent(rig).slice(before)).toEqual([read]);
  });

  it('fetches an unknown conversation once for several frames, then applies them in order; a failure drops them', async () => {
    const fresh: Conversation = { id: 'c9', type: 'direct', title: 'New' };
    let fail = false;
    const { api, calls } = fakeApi({
      conversations: { conversations: [] },
      conversation: () => {
        if (fail) throw new Error('offline');
        return { conversation: fresh };
      },
    });
    const rig = await connected({ api });
    const connection = rig.connections[0]!;
    connection.handlers.onFrame(newFrame({ id: 'a', seq: 1, conversation_id: 'c9' }));
    connection.handlers.onFrame(newFrame({ id: 'b', seq: 2, conversation_id: 'c9' }));
    await settle();
    expect(calls.filter((c) => c.name === 'conversation')).toHaveLength(1);
    expect(rig.store.getState().messages['c9']?.map((m) => m.id)).toEqual(['a', 'b']);
    expect(unreadOf(rig, 'c9')?.unread).toBe(2);
    fail = true;
    await rig.receive(newFrame({ id: 'z', seq: 1, conversation_id: 'c404' }));
    expect(rig.store.getState().messages['c404']).toBeUndefined();
  });
});

describe('receipts', () => {
  const own = (seq: number, status: Message['status']): Message => ({ id: `o${seq}`, conversation_id: 'c1', sender_id: 'me', seq, kind: 'text', body: '', created_at: 'x', ...(status ? { status } : {}) });

  it.each<[string, Frame, (string | undefined)[]]>([
    ['delivered up to 10 leaves read ones read', { v: 1, type: 'msg.delivered', payload: { conversation_id: 'c1', seq: 10, user_id: 'bob' } }, ['delivered', 'read', 'delivered', 'sent']],
    ['read by the peer up to 10', { v: 1, type: 'msg.read', payload: { conversation_id: 'c1', seq: 10, user_id: 'bob' } }, ['read', 'read', 'read', 'sent']],
    ['read from my other device marks nothing', { v: 1, type: 'msg.read', payload: { conversation_id: 'c1', seq: 10, user_id: 'me' } }, ['sent', 'read', 'delivered', 'sent']],
    ['a receipt for an unloaded conversation changes nothing', { v: 1, type: 'msg.read', payload: { conversation_id: 'c2', seq: 10, user_id: 'bob' } }, ['sent', 'read', 'delivered', 'sent']],
  ])('%s', async (_name, frame, statuses) => {
    const rig = await connected();
    rig.store.update((s) => ({ ...s, messages: { c1: [own(1, 'sent'), own(5, 'read'), own(10, 'delivered'), own(11, 'sent')] } }));
    await rig.receive(frame);
    expect(rig.store.getState().messages['c1']?.map((m) => m.status)).toEqual(statuses);
  });

  it('a deletion keeps the place with the deleted text and no ciphertext', async () => {
    const rig = await connected();
    await rig.receive(newFrame({ id: 'm1', seq: 1, ciphertext: 'abc' }));
    await rig.receive({ v: 1, type: 'msg.deleted', payload: { conversation_id: 'c1', message_id: 'm1' } });
    const [message] = rig.store.getState().messages['c1']!;
    expect(message).toMatchObject({ body: 'Bu mesaj silindi', deleted_at: expect.any(String) });
    expect(message!.ciphertext).toBeUndefined();
  });
});

describe('own sends answered', () => {
  const pending = (id: string): Message => ({ id, client_id: id, conversation_id: 'c1', sender_id: 'me', seq: pendingSeq, kind: 'text', body: '', created_at: 'x', status: 'pending' });

  it.each<[string, Frame, string, string]>([
    ['a refusal fails the message', { v: 1, type: 'error', id: 'p1', payload: { code: 'forbidden', message: 'Yasak' } }, 'failed', 'Yasak'],
    ['a retryable error keeps it pending', { v: 1, type: 'error', id: 'p1', payload: { retryable: true } }, 'pending', 'Mesaj gönderilemedi'],
  ])('%s', async (_name, frame, status, banner) => {
    const rig = await connected();
    rig.store.update((s) => ({ ...s, messages: { c1: [pending('p1')] } }));
    await rig.receive(frame);
    expect(rig.store.getState().messages['c1']?.[0]?.status).toBe(status);
    const flood = rig.store.getState().flood!;
    expect(flood.message).toBe(banner);
    expect(flood.until - Date.parse('2026-01-01T00:00:00Z')).toBe(6_000);
  });

  it.each([
    [{ retry_after: 12, message: 'Yavaş' }, 'Yavaş', 12_000],
    [{}, 'Çok hızlı', 60_000],
  ])('"flood.wait" %j shows the banner for its pause', async (payload, message, ms) => {
    const rig = await connected();
    await rig.receive({ v: 1, type: 'flood.wait', payload });
    expect(rig.store.getState().flood).toEqual({ message, until: Date.parse('2026-01-01T00:00:00Z') + ms });
  });
});

describe('typing', () => {
  it('an "on" frame shows the indicator for 4 s', async () => {
    vi.useFakeTimers();
    try {
      const rig = await connected();
      await rig.receive({ v: 1, type: 'typing', payload: { conversation_id: 'c1', user_id: 'bob', on: true } });
      expect(rig.store.getState().typing['c1']).toBe(true);
      await vi.advanceTimersByTimeAsync(3_999);
      expect(rig.store.getState().typing['c1']).toBe(true);
      await vi.advanceTimersByTimeAsync(1);
      expect(rig.store.getState().typing['c1']).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('announces once while typing goes on, stops after 2.5 s of quiet, and switches conversations', async () => {
    vi.useFakeTimers();
    try {
      const rig = await connected();
      const typed = () => rig.connections[0]!.sent.filter((f) => f.type === 'typing').map((f) => f.payload);
      rig.store.setTyping(true, 'c1');
      await vi.advanceTimersByTimeAsync(2_000);
      rig.store.setTyping(true, 'c1');
      expect(typed()).toEqual([{ conversation_id: 'c1', on: true }]);
      rig.store.setTyping(true, 'c2');
      await vi.advanceTimersByTimeAsync(2_500);
      expect(typed()).toEqual([
        { conversation_id: 'c1', on: true },
        { conversation_id: 'c1', on: false },
        { conversation_id: 'c2', on: true },
        { conversation_id: 'c2', on: false },
      ]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('presence', () => {
  const withPeer = (id: string, peer: string, type = 'direct'): Conversation => ({ id, type, peer: { id: peer, username: peer }, last_message_at: '2026-01-01T00:00:00.000Z' });

  it('fetches each peer once per session after the list loads, and "presence" frames replace a record', async () => {
    const { api, calls } = fakeApi({
      conversations: { conversations: [withPeer('c1', 'bob'), withPeer('c2', 'eve', 'secret'), withPeer('c3', 'bob', 'secret'), other] },
      presence: (params: Record<string, unknown>) => {
        if (params['user'] === 'eve') throw new Error('not found');
        return { presence: { state: 'offline', last_seen: '2026-01-01T00:00:00.000Z' } };
      },
    });
    const rig = await connected({ api });
    const asked = () => calls.filter((c) => c.name === 'presence').map((c) => (c.params as { user: string }).user);
    expect(asked()).toEqual(['bob', 'eve']);
    expect(rig.store.getState().presence).toEqual({ bob: { state: 'offline', last_seen: '2026-01-01T00:00:00.000Z' } });

    rig.connections[0]!.handlers.onStatus('closed');
    rig.connections[0]!.handlers.onStatus('open');
    await settle();
    expect(asked()).toEqual(['bob', 'eve']);

    await rig.receive({ v: 1, type: 'presence', payload: { user_id: 'bob', state: 'online', platform: 'macos' } });
    await rig.receive({ v: 1, type: 'presence', payload: { state: 'online' } });
    expect(rig.store.getState().presence).toEqual({ bob: { state: 'online', platform: 'macos' } });
  });

  it('a new session asks again and starts from nothing', async () => {
    const { api, calls } = fakeApi({ conversations: { conversations: [withPeer('c1', 'bob')] }, presence: { presence: { state: 'online' } } });
    const rig = await connected({ api });
    expect(rig.store.getState().presence).toEqual({ bob: { state: 'online' } });
    rig.store.connect(testSession('other'));
    expect(rig.store.getState().presence).toEqual({});
    await settle();
    expect(calls.filter((c) => c.name === 'presence')).toHaveLength(2);
    expect(rig.store.getState().presence).toEqual({ bob: { state: 'online' } });
  });
});

describe('opening from the address', () => {
  it.each<[string, string, string | null]>([
    ['a listed conversation opens once the list is in', 'c2', 'c2'],
    ['an unknown one is left alone', 'nope', null],
  ])('%s', async (_name, requested, opened) => {
    const rig = storeRig({ conversations: [chat, other] });
    rig.store.connect(session);
    await rig.store.openFromAddress(requested);
    expect(rig.store.getState().openConversationId).toBe(opened);
  });

  it('nothing opens when the session changed while the list loaded', async () => {
    const rig = storeRig({ conversations: [chat, other] });
    rig.store.connect(session);
    const opening = rig.store.openFromAddress('c1');
    rig.store.disconnect();
    await opening;
    expect(rig.store.getState().openConversationId).toBeNull();
  });
});
