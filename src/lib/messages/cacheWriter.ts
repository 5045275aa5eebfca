import type { Conversation } from './conversation';
import type { ConversationCache } from './conversationCache';
import type { Message } from './message';
import type { MessageCache } from './messageCache';
import type { MessagingState } from './state';

export interface OfflineCaches {
  conversations: ConversationCache;
  messages: MessageCache;
}

export const cacheWriteDelayMs = 1500;

/**
 * Saves the conversation list and every changed message list a while after the last change, so a
 * burst of frames costs one write. Only what changed since the last save (or since the session
 * began) is written, so nothing left over from an earlier session lands under this user.
 */
export class CacheWriter {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private savedConversations: readonly Conversation[] = [];
  private savedMessages: Readonly<Record<string, Message[]>> = {};

  constructor(
    private readonly caches: OfflineCaches,
    private readonly current: () => { userId: string; state: MessagingState } | null,
  ) {}

  /** Starts a session: its state as it stands now counts as saved. */
  restart(state: MessagingState): void {
    this.cancel();
    this.savedConversations = state.conversations;
    this.savedMessages = state.messages;
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  schedule(): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.flush();
    }, cacheWriteDelayMs);
  }

  private async flush(): Promise<void> {
    const current = this.current();
    if (!current) return;
    const { userId, state } = current;
    const writes: Promise<void>[] = [];
    if (state.conversations !== this.savedConversations) writes.push(this.caches.conversations.write(userId, state.conversations));
    for (const [id, list] of Object.entries(state.messages)) {
      const conversation = state.conversations.find((c) => c.id === id);
      if (list !== this.savedMessages[id] && conversation) writes.push(this.caches.messages.cacheMessages(userId, conversation, list, true));
    }
    this.savedConversations = state.conversations;
    this.savedMessages = state.messages;
    await Promise.all(writes);
  }
}
