import type { ListCounts, ListFilter } from './filters';

/** What the list says when a view shows no rows, and the way out it offers. */
export type EmptyList =
  | { kind: 'loading' }
  | { kind: 'none' }
  | { kind: 'noChats' }
  | { kind: 'noMatch'; query: string }
  | { kind: 'requestsWaiting'; count: number }
  | { kind: 'emptyView'; textKey: string };

const emptyViewTexts: Record<Exclude<ListFilter, 'all' | { folder: string }>, string> = {
  unread: 'list.noUnread',
  groups: 'list.noGroups',
  fav: 'list.noFavourites',
  archived: 'list.archiveEmpty',
  requests: 'list.noRequests',
  locked: 'list.noLocked',
};

/**
 * The empty state of a view with no rows: a name search that found nothing, a view or folder with
 * nothing in it, or a list whose only chats wait as message requests. Rows above the list (locked
 * and archived chats) are content of their own, so the list then adds nothing.
 */
export function emptyList(filter: ListFilter, query: string, counts: ListCounts, loading: boolean): EmptyList {
  if (query.trim() !== '') return { kind: 'noMatch', query: query.trim() };
  if (typeof filter === 'object') return { kind: 'emptyView', textKey: 'list.folderEmpty' };
  if (filter !== 'all') return { kind: 'emptyView', textKey: emptyViewTexts[filter] };
  if (counts.requests > 0) return { kind: 'requestsWaiting', count: counts.requests };
  if (counts.archived > 0 || counts.locked > 0) return { kind: 'none' };
  return loading ? { kind: 'loading' } : { kind: 'noChats' };
}
