import { createContext, use, useMemo, useSyncExternalStore, type ReactNode } from 'react';
import type { MessagingStore } from '../../lib/messages/store';
import type { MessagingState } from '../../lib/messages/state';
import type { Session } from '../../lib/session/record';

export interface ChatScope {
  store: MessagingStore;
  session: Session;
  /** This device's identity public key (base64), when the page holds its keys. */
  ownIdentityKey(): Promise<string | undefined>;
}

const ChatContext = createContext<ChatScope | null>(null);

/** Hands the messaging store and the session to the chat components; tests give a store of their own. */
export function ChatProvider({ store, session, ownIdentityKey, children }: ChatScope & { children: ReactNode }) {
  const scope = useMemo(
    () => ({
      store,
      ownIdentityKey,
      // The store's own record: it replaces the object when the token renews, and its actions check identity.
      get session() {
        return store.activeSession(store.currentScope()) ?? session;
      },
    }),
    [store, session, ownIdentityKey],
  );
  return <ChatContext value={scope}>{children}</ChatContext>;
}

export function useChat(): ChatScope {
  const scope = use(ChatContext);
  if (scope === null) throw new Error('useChat outside ChatProvider');
  return scope;
}

/** One slice of the messaging state; re-renders only when that slice changes identity. */
export function useMessaging<T>(select: (state: MessagingState) => T): T {
  const { store } = useChat();
  return useSyncExternalStore(store.subscribe, () => select(store.getState()));
}
