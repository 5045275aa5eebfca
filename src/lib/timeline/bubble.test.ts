import { describe, expect, it } from 'vitest';
import type { Conversation } from '../messages/conversation';
import type { Message } from '../messages/message';
import { message } from '../messages/testing/messages';
import { type BodyView, bodyView } from './body';
import { type Tick, tickFor, tickMark } from './ticks';

describe('bodyView', () => {
  it.each<[string, Partial<Message>, BodyView]>([
    ['deleted wins over everything', { kind: 'image', body: 'Bu mesaj silindi', deleted_at: 'x', ciphertext: 'c' }, { type: 'deleted', text: 'Bu mesaj silindi' }],
    ['an empty body with a ciphertext', { body: '', ciphertext: 'c' }, { type: 'encrypted', text: 'Şifreli mesaj' }],
    ['an empty body without one is empty text', { body: '' }, { type: 'text', text: '', call: false }],
    ['a card kind', { kind: 'poll', body: '{}' }, { type: 'card', kind: 'poll' }],
    ['text with markup', { body: '*a*' }, { type: 'text', text: '*a*', call: false }],
    ['a call record is text in a call bubble', { kind: 'call', body: 'Cevapsız arama' }, { type: 'text', text: 'Cevapsız arama', call: true }],
    ['an unknown kind is text', { kind: 'sticker_pack', body: 'x' }, { type: 'text', text: 'x', call: false }],
  ])('%s', (_name, fields, view) => {
    expect(bodyView(message({ id: 'm', ...fields }))).toEqual(view);
  });
});

describe('tickFor', () => {
  const conversation: Conversation = { id: 'c1', type: 'direct', peer_read_seq: 5 };
  it.each<[string, Partial<Message>, Conversation, Tick | null]>([
    ["another's message has none", { sender_id: 'bob', status: 'read' }, conversation, null],
    ['failed', { status: 'failed' }, conversation, 'failed'],
    ['pending', { status: 'pending' }, conversation, 'pending'],
    ['sent', { status: 'sent', seq: 2 }, conversation, 'sent'],
    ['read by status', { status: 'read', seq: 9 }, conversation, 'read'],
    ['no status, at the peer’s read seq', { seq: 5 }, conversation, 'read'],
    ['no status, after it', { seq: 6 }, conversation, 'delivered'],
    ['no status, no read seq known', { seq: 1 }, { id: 'c1', type: 'direct' }, 'delivered'],
  ])('%s', (_name, fields, conv, tick) => {
    expect(tickFor(message({ id: 'm', sender_id: 'me', ...fields }), conv, 'me')).toBe(tick);
  });

  it('marks: failed is labelled, read is highlighted', () => {
    expect(tickMark('failed')).toEqual({ glyph: '!', highlighted: false, labelKey: 'message.sendFailed' });
    expect(tickMark('pending').glyph).toBe('⏱');
    expect(tickMark('sent').glyph).toBe('✓');
    expect(tickMark('delivered')).toMatchObject({ glyph: '✓✓', highlighted: false });
    expect(tickMark('read')).toMatchObject({ glyph: '✓✓', highlighted: true });
  });
});
