import { notice } from '../messages/state';
import type { MessagingStore } from '../messages/store';
import { apiFor } from '../session/apiFor';
import type { Session } from '../session/record';
import { forgetPeerChats } from './peerChats';
import { type PeopleApi, PeopleStore } from './store';

let current: { key: string; messaging: MessagingStore; store: PeopleStore; stopFrames: () => void } | null = null;

const keyOf = (session: Session) => `${session.user.id}\n${session.device_id}`;

/**
 * The page's people store for the session, made on first use beside the messaging store: a new
 * session gets a new store, and the old one's late answers are dropped. "friend.event" frames
 * reload its lists. Tests give the service `api`.
 */
export function peopleStoreFor(session: Session, messagingStore: MessagingStore, api: PeopleApi = apiFor(session)): PeopleStore {
  if (current?.key === keyOf(session) && current.messaging === messagingStore) return current.store;
  current?.stopFrames();
  current?.store.close();
  const store = new PeopleStore({
    api,
    notice: (text, seconds) => messagingStore.update((s) => ({ ...s, flood: notice(text, seconds, messagingStore.deps.now()) })),
    forgetPeerChats: (userId) => forgetPeerChats(messagingStore, userId),
    startChat: (person) => messagingStore.startChat(person),
  });
  const stopFrames = messagingStore.routeFrames({ prefix: 'friend.', immediate: false, handle: () => void store.loadFriends() });
  current = { key: keyOf(session), messaging: messagingStore, store, stopFrames };
  return store;
}
