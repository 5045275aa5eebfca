import { lockEnabled, hideLockedChats, isChatLocked } from '../applock/lock';
import type { Conversation } from '../messages/conversation';
import type { Folder } from './folders';
import { rowName } from './row';
import { conversationTexts } from './texts';

export type ListFilter = 'all' | 'unread' | 'groups' | 'requests' | 'fav' | 'archived' | 'locked' | { folder: string };

export interface FilterContext {
  /** Kept in the PIN-protected locked-chat folder, out of every other view. */
  isLocked(conversationId: string): boolean;
  favourites: ReadonlySet<string>;
  folders: readonly Folder[];
}

/** The app lock's rule: locked chats leave the list only while the lock is on and hiding is chosen. */
export function lockedChatTest(): (conversationId: string) => boolean {
  if (!lockEnabled() || !hideLockedChats()) return () => false;
  return isChatLocked;
}

const isRequest = (c: Conversation) => c.is_request === true && c.archived !== true;

function shows(c: Conversation, filter: ListFilter, context: FilterContext): boolean {
  const locked = context.isLocked(c.id);
  // Archived locked chats stay in the locked view too, so no chat is out of reach.
  if (filter === 'locked' || locked) return filter === 'locked' && locked;
  if (filter === 'requests' || isRequest(c)) return filter === 'requests' && isRequest(c);
  if (filter === 'archived' || c.archived === true) return filter === 'archived' && c.archived === true;
  if (filter === 'unread') return (c.unread ?? 0) > 0;
  if (filter === 'groups') return c.type === 'group';
  if (filter === 'fav') return context.favourites.has(c.id);
  if (filter === 'all') return true;
  return context.folders.find((f) => f.id === filter.folder)?.chats.includes(c.id) ?? false;
}

/** The conversations a filter chip shows, in list order. */
export function visibleConversations(list: readonly Conversation[], filter: ListFilter, context: FilterContext): Conversation[] {
  return list.filter((c) => shows(c, filter, context));
}

/** The rows whose name holds the typed text, compared under Turkish case rules. */
export function matchingName(list: readonly Conversation[], text: string): Conversation[] {
  const query = text.trim().toLocaleLowerCase('tr');
  if (query === '') return [...list];
  return list.filter((c) => rowName(c).toLocaleLowerCase('tr').includes(query));
}

export interface ListCounts {
  /** Non-archived, non-locked conversations with unread messages. */
  unread: number;
  requests: number;
  locked: number;
  archived: number;
  archivedUnread: number;
}

export function listCounts(list: readonly Conversation[], context: FilterContext): ListCounts {
  const archived = visibleConversations(list, 'archived', context);
  return {
    unread: list.filter((c) => !context.isLocked(c.id) && c.archived !== true && (c.unread ?? 0) > 0).length,
    requests: visibleConversations(list, 'requests', context).length,
    locked: visibleConversations(list, 'locked', context).length,
    archived: archived.length,
    archivedUnread: archived.reduce((sum, c) => sum + (c.unread ?? 0), 0),
  };
}

/** The requests chip: "İstekler", with the count in parentheses when there are any. */
export function requestsChipText(count: number): string {
  return count > 0 ? `${conversationTexts.requests} (${count})` : conversationTexts.requests;
}

/** The second line of the "Kilitli Sohbetler" row. */
export function lockedRowText(count: number): string {
  return `${count}${conversationTexts.lockedSuffix}`;
}

/** The second line of the archived row: the count, and the unread sum when there is one. */
export function archivedRowText(count: number, unread: number): string {
  const base = `${count}${conversationTexts.archivedSuffix}`;
  return unread > 0 ? `${base} · ${unread}${conversationTexts.unreadSuffix}` : base;
}
