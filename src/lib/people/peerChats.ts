import type { MessagingStore } from '../messages/store';

/** Takes every chat with the person out of the list; the open one closes and the list shows. */
export function forgetPeerChats(store: MessagingStore, userId: string): void {
  const open = store.getState().openConversationId;
  const closing = open !== null && store.conversation(open)?.peer?.id === userId;
  if (closing) store.setTyping(false, open);
  store.update((s) => {
    const conversations = s.conversations.filter((c) => c.peer?.id !== userId);
    return closing ? { ...s, conversations, openConversationId: null, replyTo: null, composer: '' } : { ...s, conversations };
  });
}
