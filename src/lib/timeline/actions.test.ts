import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Conversation } from '../messages/conversation';
import { editWindowMs } from '../messages/editing';
import { type Message, pendingSeq } from '../messages/message';
import { pinBody, reactionBody } from '../messages/metaBodies';
import { withMessages } from '../messages/state';
import { at, message } from '../messages/testing/messages';
import { settle, storeRig, testSession } from '../messages/testing/store';
import type { Frame } from '../realtime/frame';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import { copyBody, deleteForEveryone, deleteForMe, forward, react, sendEdit, startEdit, togglePin } from './actions';
import { timelineItems } from './grouping';

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
});

const session = testSession('me', 'me-1');
const chat: Conversation = { id: 'c1', type: 'direct', peer: { id: 'bob' } };
const other: Conversation = { id: 'c2', type: 'direct', peer: { id: 'eve' } };
// The rig's clock starts at the fixture's base time.
const mine = message({ id: 'mine', sender_id: 'me', seq: 1, body: 'merhaba', created_at: at(0) });
const theirs = message({ id: 'theirs', sender_id: 'bob', seq: 2, kind: 'image', body: 'media:1', created_at: at(0) });

async function rigWith(messages: Message[], conversations: Conversation[] = [chat, other]) {
  const rig = storeRig({ conversations });
  rig.store.connect(session);
  rig.connections[0]!.handlers.onStatus('open');
  await settle();
  await rig.store.open('c1');
  rig.store.update((s) => withMessages(s, 'c1', messages));
  const sends = () => rig.connections[0]!.sent.filter((f) => f.type === 'msg.send').map((f) => f.payload as Record<string, unknown>);
  return { ...rig, sends };
}

const meta = (id: string, kind: string, body: string, seq: number) => message({ id, sender_id: 'me', seq, kind, body, created_at: at(10) });

describe('react', () => {
  it.each<[string, Message[], string, string]>([
    ['no reaction yet', [], '👍', '👍'],
    ['the same emoji again takes it back', [meta('r1', 'reaction', reactionBody(mine.id, '👍'), 5)], '👍', ''],
    ['another emoji replaces it', [meta('r1', 'reaction', reactionBody(mine.id, '👍'), 5)], '❤️', '❤️'],
    ['after a removal the emoji is set again', [meta('r1', 'reaction', reactionBody(mine.id, '👍'), 5), meta('r2', 'reaction', reactionBody(mine.id, ''), 6)], '👍', '👍'],
  ])('%s', async (_name, extra, chosen, sent) => {
    const rig = await rigWith([mine, ...extra]);
    await react(rig.store, session, mine, chosen);
    expect(rig.sends()).toEqual([expect.objectContaining({ conversation_id: 'c1', kind: 'reaction', body: reactionBody(mine.id, sent) })]);
  });
});

describe('togglePin', () => {
  it.each<[string, Message[], boolean]>([
    ['not pinned: pins', [], true],
    ['pinned: unpins', [meta('p1', 'pin', pinBody(mine.id, true), 5)], false],
    ['unpinned again: pins', [meta('p1', 'pin', pinBody(mine.id, true), 5), meta('p2', 'pin', pinBody(mine.id, false), 6)], true],
  ])('%s', async (_name, extra, on) => {
    const rig = await rigWith([mine, ...extra]);
    await togglePin(rig.store, session, mine);
    expect(rig.sends()).toEqual([expect.objectContaining({ kind: 'pin', body: pinBody(mine.id, on) })]);
  });

  it('a message the service has not stored is neither pinned nor reacted to', async () => {
    const pending = { ...mine, seq: pendingSeq, status: 'pending' as const };
    const rig = await rigWith([pending]);
    await togglePin(rig.store, session, pending);
    await react(rig.store, session, pending, '👍');
    expect(rig.sends()).toEqual([]);
  });
});

describe('editing', () => {
  const edited = meta('e1', 'edit', JSON.stringify({ t: mine.id, b: 'düzeltildi' }), 5);

  it('starts with the current, already edited body in the composer', async () => {
    const rig = await rigWith([mine, edited]);
    expect(startEdit(rig.store, session, mine)).toEqual({ conversationId: 'c1', messageId: mine.id });
    expect(rig.store.getState().composer).toBe('düzeltildi');
  });

  it.each<[string, Message, string]>([
    ["another's message", { ...mine, sender_id: 'bob' }, ''],
    ['past the window', { ...mine, created_at: at(-editWindowMs - 1) }, ''],
  ])('does not start on %s', async (_name, target, composer) => {
    const rig = await rigWith([target]);
    expect(startEdit(rig.store, session, target)).toBeNull();
    expect(rig.store.getState().composer).toBe(composer);
  });

  it.each<[string, string, string | null]>([
    ['a changed text is sent trimmed', '  yeni metin  ', 'yeni metin'],
    ['an unchanged text is not sent', ' düzeltildi ', null],
    ['a blank text is not sent', '   ', null],
  ])('%s, and the composer is cleared', async (_name, typed, sent) => {
    const rig = await rigWith([mine, edited]);
    const target = startEdit(rig.store, session, mine)!;
    rig.store.setComposer(typed);
    await sendEdit(rig.store, session, target);
    expect(rig.sends()).toEqual(sent === null ? [] : [expect.objectContaining({ kind: 'edit', body: JSON.stringify({ t: mine.id, b: sent }) })]);
    expect(rig.store.getState().composer).toBe('');
  });

  it('an edit the window no longer allows is not sent', async () => {
    const rig = await rigWith([mine]);
    const target = startEdit(rig.store, session, mine)!;
    rig.store.setComposer('geç kaldı');
    rig.advance(editWindowMs + 1);
    await sendEdit(rig.store, session, target);
    expect(rig.sends()).toEqual([]);
    expect(rig.store.getState().composer).toBe('');
  });
});

describe('forward', () => {
  it('sends a text with the forwarded mark to the chosen conversation and shows the toast', async () => {
    const rig = await rigWith([mine]);
    expect(await forward(rig.store, session, mine, 'c2')).toBe(true);
    expect(rig.sends()).toEqual([expect.objectContaining({ conversation_id: 'c2', kind: 'text', body: '↪ İletildi\nmerhaba' })]);
    expect(rig.store.getState().toast?.message).toBe('İletildi');
  });

  it('sends other kinds unchanged', async () => {
    const rig = await rigWith([theirs]);
    await forward(rig.store, session, theirs, 'c2');
    expect(rig.sends()).toEqual([expect.objectContaining({ conversation_id: 'c2', kind: 'image', body: 'media:1' })]);
  });

  it.each<[string, Conversation[], Message]>([
    ['to an archived conversation', [chat, { ...other, archived: true }], mine],
    ['from a conversation that protects its content', [{ ...chat, protect_content: true }, other], mine],
    ['a deleted message', [chat, other], { ...mine, deleted_at: at(1), body: 'Bu mesaj silindi' }],
    ['a poll into a secret chat, which the send refuses', [chat, { ...other, type: 'secret' }], { ...theirs, kind: 'poll', body: '{"question":"?"}' }],
  ])('sends nothing and shows no toast: %s', async (_name, conversations, source) => {
    const rig = await rigWith([source], conversations);
    expect(await forward(rig.store, session, source, 'c2')).toBe(false);
    expect(rig.sends()).toEqual([]);
    expect(rig.store.getState().toast).toBeNull();
  });
});

describe('deleting', () => {
  function withHistory(rig: Awaited<ReturnType<typeof rigWith>>, target: Message) {
    rig.history.upsert('me', 'c1', { messageId: target.id, senderId: target.sender_id, kind: target.kind, body: 'düz metin', createdAt: target.created_at });
    return () => rig.history.lookup('me', 'c1', { messageId: target.id });
  }
  const deletes = (frames: Frame[]) => frames.filter((f) => f.type === 'msg.delete');

  it('for everyone: sends "msg.delete" and forgets the local plaintext', async () => {
    const rig = await rigWith([mine]);
    const stored = withHistory(rig, mine);
    expect(deleteForEveryone(rig.store, session, mine)).toBe(true);
    const [frame] = deletes(rig.connections[0]!.sent);
    expect(frame).toMatchObject({ v: 1, payload: { conversation_id: 'c1', message_id: mine.id } });
    expect(frame!.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(stored()).toBeNull();
  });

  it.each<[string, Message, boolean]>([
    ['while offline', mine, false],
    ["another's message", { ...mine, sender_id: 'bob' }, true],
    ['an unacknowledged message', { ...mine, seq: pendingSeq }, true],
  ])('for everyone, refused %s: nothing sent, the plaintext stays', async (_name, target, online) => {
    const rig = await rigWith([target]);
    if (!online) rig.connections[0]!.handlers.onStatus('closed');
    const stored = withHistory(rig, target);
    expect(deleteForEveryone(rig.store, session, target)).toBe(false);
    expect(deletes(rig.connections[0]!.sent)).toEqual([]);
    expect(stored()).not.toBeNull();
  });

  it('for me: the message leaves the timeline and its plaintext is forgotten', async () => {
    const rig = await rigWith([mine, theirs]);
    const stored = withHistory(rig, theirs);
    deleteForMe(rig.store, session, theirs);
    const s = rig.store.getState();
    expect(stored()).toBeNull();
    const items = timelineItems(s.messages['c1']!, { conversation: chat, userId: 'me', now: Date.parse(at(0)), locale: 'en-GB', topic: '', query: null });
    expect(items.flatMap((i) => (i.type === 'message' ? [i.message.id] : []))).toEqual([mine.id]);
  });
});

describe('copyBody', () => {
  it('copies the body and shows the toast', async () => {
    const rig = await rigWith([mine]);
    const writeText = vi.fn(() => Promise.resolve());
    expect(await copyBody(rig.store, { writeText }, mine)).toBe(true);
    expect(writeText).toHaveBeenCalledWith('merhaba');
    expect(rig.store.getState().toast?.message).toBe('Kopyalandı');
  });

  it.each<[string, Conversation, () => Promise<void>]>([
    ['protected content', { ...chat, protect_content: true }, () => Promise.resolve()],
    ['a refused clipboard', chat, () => Promise.reject(new Error('denied'))],
  ])('no toast with %s', async (_name, conversation, write) => {
    const rig = await rigWith([mine], [conversation, other]);
    expect(await copyBody(rig.store, { writeText: write }, mine)).toBe(false);
    expect(rig.store.getState().toast).toBeNull();
  });
});
