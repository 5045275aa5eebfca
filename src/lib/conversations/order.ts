import type { Conversation } from '../messages/conversation';

/** Newest first, compared as text, as the service writes its times. */
function newestFirst(a: string, b: string): number {
  return a < b ? 1 : a > b ? -1 : 0;
}

/** The list order: pinned first (latest pin first), then the rest by latest activity. */
export function sortConversations(list: readonly Conversation[]): Conversation[] {
  const activity = (c: Conversation) => c.last_message_at || c.created_at || '';
  return [...list].sort((a, b) => {
    if (!!a.pinned !== !!b.pinned) return a.pinned ? -1 : 1;
    if (a.pinned) return newestFirst(a.pinned_at ?? '', b.pinned_at ?? '');
    return newestFirst(activity(a), activity(b));
  });
}

/** The order after an arrival: latest message alone, so a pinned chat may sink until the next full sort. */
export function sortByArrival(list: readonly Conversation[]): Conversation[] {
  return [...list].sort((a, b) => newestFirst(a.last_message_at ?? '', b.last_message_at ?? ''));
}
