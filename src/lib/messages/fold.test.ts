import { describe, expect, it } from 'vitest';
import { editWindowMs } from './editing';
import { foldTimeline } from './fold';
import type { Message } from './message';
import { editBody, pinBody, reactionBody } from './metaBodies';
import { at, message, uuid } from './testing/messages';

const text = message({ id: 'text', seq: 1, body: 'original', created_at: at(0) });
const photo = message({ id: 'photo', seq: 2, kind: 'image', body: 'media:1', created_at: at(0) });

function edit(seq: number, target: string, b: string, fields: Partial<Message> = {}): Message {
  return message({ id: `e${seq}`, seq, kind: 'edit', body: editBody(uuid(target), b), created_at: at(1_000), ...fields });
}

describe('foldTimeline: edits', () => {
  it.each<[string, Message[], string, boolean]>([
    ['by the sender within the window', [text, edit(3, 'text', ' new ')], ' new ', true],
    ['by another member', [text, edit(3, 'text', 'hijack', { sender_id: 'mallory' })], 'original', false],
    ['of a non-text message', [photo, edit(3, 'photo', 'caption')], 'media:1', false],
    ['with a blank text', [text, edit(3, 'text', '   ')], 'original', false],
    ['exactly 24 h after', [text, edit(3, 'text', 'late', { created_at: at(editWindowMs) })], 'late', true],
    ['24 h + 1 ms after', [text, edit(3, 'text', 'too late', { created_at: at(editWindowMs + 1) })], 'original', false],
    ['with an unparsable time', [text, edit(3, 'text', 'x', { created_at: 'soon' })], 'original', false],
    ['a later accepted edit wins', [text, edit(4, 'text', 'second'), edit(3, 'text', 'first')], 'second', true],
    ['a deleted edit message', [text, edit(3, 'text', 'gone', { deleted_at: at(2) })], 'original', false],
  ])('%s', (_name, list, body, edited) => {
    const [shown] = foldTimeline(list).visible;
    expect(shown!.body).toBe(body);
    expect(shown!.edited ?? false).toBe(edited);
    if (edited) expect(shown!.original_body).toBe(list[0]!.body);
  });

  it('an edit of a deleted message leaves it deleted and unedited', () => {
    const deleted = { ...text, body: 'Bu mesaj silindi', deleted_at: at(5) };
    const [shown] = foldTimeline([deleted, edit(3, 'text', 'new')]).visible;
    expect(shown).toMatchObject({ body: 'Bu mesaj silindi' });
    expect(shown!.edited).toBeUndefined();
  });
});

describe('foldTimeline: reactions', () => {
  const react = (seq: number, sender: string, e: string) => message({ id: `r${seq}`, seq, kind: 'reaction', sender_id: sender, body: reactionBody(uuid('text'), e) });

  it('keeps one reaction per user, the later by seq, and removes on an empty emoji', () => {
    const list = [text, react(5, 'bob', '😂'), react(3, 'bob', '👍'), react(4, 'carol', '❤️'), react(6, 'carol', '')];
    const folded = foldTimeline(list);
    expect([...folded.reactions.get(uuid('text'))!]).toEqual([['bob', '😂']]);
    expect(folded.visible.map((m) => m.id)).toEqual([uuid('text')]);
  });

  it.each([
    ['too long', JSON.stringify({ t: uuid('text'), e: '👍', pad: 'x'.repeat(16_384) })],
    ['not JSON', 'not json'],
    ['a 35-character target', JSON.stringify({ t: uuid('text').slice(1), e: '👍' })],
    ['a meta message as target', JSON.stringify({ t: uuid('r9'), e: '👍' })],
  ])('ignores a body that is %s', (_name, body) => {
    const target = message({ id: 'r9', seq: 9, kind: 'reaction', body: reactionBody(uuid('text'), '❤️') });
    const folded = foldTimeline([text, target, message({ id: 'r10', seq: 10, kind: 'reaction', sender_id: 'bob', body })]);
    expect([...folded.reactions.get(uuid('text'))!]).toEqual([['alice', '❤️']]);
    expect(folded.reactions.has(uuid('r9'))).toBe(false);
  });
});

describe('foldTimeline: pins', () => {
  const targets = ['m1', 'm2', 'm3', 'm4'].map((id, i) => message({ id, seq: i + 1 }));
  const pin = (seq: number, target: string, on: boolean) => message({ id: `p${seq}`, seq, kind: 'pin', body: pinBody(uuid(target), on) });

  it('shows the three most recently pinned of four, most recent first', () => {
    const list = [...targets, pin(10, 'm1', true), pin(11, 'm2', true), pin(12, 'm3', true), pin(13, 'm4', true)];
    expect(foldTimeline(list).pinned).toEqual(['m4', 'm3', 'm2'].map(uuid));
  });

  it('unpinning one of the three brings back the fourth', () => {
    const list = [...targets, pin(10, 'm1', true), pin(11, 'm2', true), pin(12, 'm3', true), pin(13, 'm4', true), pin(14, 'm3', false)];
    expect(foldTimeline(list).pinned).toEqual(['m4', 'm2', 'm1'].map(uuid));
  });

  it('re-pinning moves a message to the front; a deleted target is not shown', () => {
    const deleted = { ...targets[1]!, deleted_at: at(3) };
    const list = [targets[0]!, deleted, targets[2]!, pin(10, 'm1', true), pin(11, 'm2', true), pin(12, 'm3', true), pin(13, 'm1', true)];
    expect(foldTimeline(list).pinned).toEqual(['m1', 'm3'].map(uuid));
  });
});

describe('foldTimeline: order', () => {
  it('a pending message sorts after every acknowledged one and moves to its seq when acknowledged', () => {
    const pending = message({ id: 'p' });
    const list = [pending, message({ id: 'a', seq: 5 })];
    expect(foldTimeline(list).visible.map((m) => m.id)).toEqual([uuid('a'), uuid('p')]);
    const acked = [{ ...pending, seq: 3 }, list[1]!];
    expect(foldTimeline(acked).visible.map((m) => m.id)).toEqual([uuid('p'), uuid('a')]);
  });
});
