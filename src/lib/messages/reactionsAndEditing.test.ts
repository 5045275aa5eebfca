import { describe, expect, it } from 'vitest';
import { canEdit, editWindowMs } from './editing';
import { aggregateReactions } from './reactions';
import { at, message } from './testing/messages';

describe('aggregateReactions', () => {
  it('counts per emoji, most first, ties in first-seen order, and marks mine', () => {
    const byUser = new Map([
      ['bob', '❤️'],
      ['me', '👍'],
      ['carol', '😂'],
      ['dan', '👍'],
      ['erin', '😂'],
      ['fay', '🙏'],
    ]);
    expect(aggregateReactions(byUser, 'me')).toEqual([
      { emoji: '👍', count: 2, mine: true },
      { emoji: '😂', count: 2, mine: false },
      { emoji: '❤️', count: 1, mine: false },
      { emoji: '🙏', count: 1, mine: false },
    ]);
  });
});

describe('canEdit', () => {
  const mine = message({ id: 'm', sender_id: 'me', created_at: at(0) });
  const start = Date.parse(at(0));
  it.each([
    ['my text within the window', mine, start + 1_000, true],
    ['exactly 24 h later', mine, start + editWindowMs, true],
    ['24 h + 1 ms later', mine, start + editWindowMs + 1, false],
    ["someone else's", { ...mine, sender_id: 'bob' }, start, false],
    ['a photo', { ...mine, kind: 'image' }, start, false],
    ['a deleted message', { ...mine, deleted_at: at(1) }, start, false],
    ['an unparsable time', { ...mine, created_at: '' }, start, false],
  ])('%s', (_name, m, now, expected) => {
    expect(canEdit(m, 'me', now)).toBe(expected);
  });
});
