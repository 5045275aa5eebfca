import { describe, expect, it } from 'vitest';
import type { Conversation } from '../messages/conversation';
import { sortByArrival, sortConversations } from './order';

const c = (id: string, fields: Partial<Conversation> = {}): Conversation => ({ id, type: 'direct', ...fields });

const list = [
  c('old', { last_message_at: '2026-01-01T00:00:01Z' }),
  c('pinnedEarly', { pinned: true, pinned_at: '2026-01-05T00:00:00Z', last_message_at: '2026-01-01T00:00:00Z' }),
  c('new', { last_message_at: '2026-01-03T00:00:00Z' }),
  c('fresh', { last_message_at: null, created_at: '2026-01-02T00:00:00Z' }),
  c('pinnedLate', { pinned: true, pinned_at: '2026-01-06T00:00:00Z', last_message_at: '2025-12-31T00:00:00Z' }),
  c('empty'),
];

describe('list order', () => {
  it('puts pinned chats first, the latest pin first, then the rest by activity, creation time standing in', () => {
    expect(sortConversations(list).map((x) => x.id)).toEqual(['pinnedLate', 'pinnedEarly', 'new', 'fresh', 'old', 'empty']);
  });

  it('after an arrival sorts by the last message alone, so a pinned chat can sink', () => {
    expect(sortByArrival(list).map((x) => x.id)).toEqual(['new', 'old', 'pinnedEarly', 'pinnedLate', 'fresh', 'empty']);
  });

  it('leaves the given list as it was', () => {
    const before = list.map((x) => x.id);
    sortConversations(list);
    sortByArrival(list);
    expect(list.map((x) => x.id)).toEqual(before);
  });
});
