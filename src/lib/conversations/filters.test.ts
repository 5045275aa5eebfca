import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setChatLocked, setHideLockedChats, setPin } from '../applock/lock';
import type { Conversation } from '../messages/conversation';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import { archivedRowText, type FilterContext, type ListFilter, listCounts, lockedChatTest, lockedRowText, matchingName, requestsChipText, visibleConversations } from './filters';

const c = (id: string, fields: Partial<Conversation> = {}): Conversation => ({ id, type: 'direct', ...fields });

const list: Conversation[] = [
  c('plain'),
  c('unread', { unread: 2 }),
  c('group', { type: 'group', title: 'Team' }),
  c('request', { is_request: true, unread: 1 }),
  c('archivedRequest', { is_request: true, archived: true }),
  c('archived', { archived: true, unread: 3 }),
  c('archivedToo', { archived: true, unread: 4 }),
  c('locked', { unread: 5 }),
  c('lockedArchived', { archived: true }),
  c('fav'),
];
const context: FilterContext = {
  isLocked: (id) => id.startsWith('locked'),
  favourites: new Set(['fav', 'locked']),
  folders: [{ id: 'f1', name: 'Work', chats: ['group', 'archived', 'locked'] }],
};

describe('list filters', () => {
  it.each<[string, ListFilter, string[]]>([
    ['all leaves out locked, requests and archived', 'all', ['plain', 'unread', 'group', 'fav']],
    ['unread', 'unread', ['unread']],
    ['groups', 'groups', ['group']],
    ['requests shows the non-archived ones', 'requests', ['request']],
    ['favourites never show a locked chat', 'fav', ['fav']],
    ['archived holds archived requests but no locked chat', 'archived', ['archivedRequest', 'archived', 'archivedToo']],
    ['locked holds every locked chat, archived ones too', 'locked', ['locked', 'lockedArchived']],
    ['a folder shows its non-archived, non-locked members', { folder: 'f1' }, ['group']],
    ['an unknown folder shows nothing', { folder: 'gone' }, []],
  ])('%s', (_name, filter, ids) => {
    expect(visibleConversations(list, filter, context).map((x) => x.id)).toEqual(ids);
  });

  it('counts the chips and the rows above the list', () => {
    expect(listCounts(list, context)).toEqual({ unread: 2, requests: 1, locked: 2, archived: 3, archivedUnread: 7 });
  });

  it.each([
    [requestsChipText(0), 'İstekler'],
    [requestsChipText(3), 'İstekler (3)'],
    [lockedRowText(2), '2 kilitli sohbet · PIN ile aç'],
    [archivedRowText(3, 0), '3 sohbet'],
    [archivedRowText(3, 7), '3 sohbet · 7 okunmamış'],
  ])('row text %s', (text, expected) => {
    expect(text).toBe(expected);
  });

  it('matches names under Turkish case rules', () => {
    const named = [c('a', { peer: { id: 'p', display_name: 'İSMAİL' } }), c('b', { type: 'group', title: 'Işık' }), c('c', { title: 'Kaan' })];
    expect(matchingName(named, ' ismail ').map((x) => x.id)).toEqual(['a']);
    expect(matchingName(named, 'ışı').map((x) => x.id)).toEqual(['b']);
    expect(matchingName(named, '').map((x) => x.id)).toEqual(['a', 'b', 'c']);
  });
});

describe('which chats count as locked', () => {
  beforeEach(() => {
    vi.stubGlobal('localStorage', new MemoryStorage());
    vi.stubGlobal('sessionStorage', new MemoryStorage());
  });

  it('only with the lock on and hiding chosen', async () => {
    setChatLocked('c1', true);
    expect(lockedChatTest()('c1')).toBe(false);
    await setPin('1234');
    expect(lockedChatTest()('c1')).toBe(true);
    expect(lockedChatTest()('c2')).toBe(false);
    setHideLockedChats(false);
    expect(lockedChatTest()('c1')).toBe(false);
  });
});
