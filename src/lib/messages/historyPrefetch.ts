import type { Conversation } from './conversation';
import { isCacheableConversation } from './conversationCache';
import type { Message } from './message';
import type { MessageCache } from './messageCache';
import { messagesOf } from './records';

export const prefetchDelayMs = 8000;
export const prefetchConversations = 5;
export const prefetchPagesPerConversation = 40;
export const prefetchPageGapMs = 400;

export interface PrefetchRun {
  userId: string;
  /** One page of a conversation: the newest, or the one before `before_seq`. */
  page(params: { conv: string; before_seq?: number }): Promise<unknown>;
  readable(message: Message, conversation: Conversation): Promise<Message>;
  /** False once the session that started the run has ended. */
  current(): boolean;
  wait(ms: number): Promise<void>;
}

/**
 * Fills the message cache backwards for the first few conversations of the list, so they can be
 * read offline. Each conversation is fetched at most once per user for the life of the page.
 */
export class HistoryPrefetch {
  private readonly done = new Set<string>();

  constructor(private readonly cache: MessageCache) {}

  async run(run: PrefetchRun, conversations: readonly Conversation[]): Promise<void> {
    for (const conversation of conversations.filter(isCacheableConversation).slice(0, prefetchConversations)) {
      const key = `${run.userId}|${conversation.id}`;
      if (this.done.has(key) || !run.current()) continue;
      this.done.add(key);
      await this.fill(run, conversation);
    }
  }

  private async fill(run: PrefetchRun, conversation: Conversation): Promise<void> {
    let before = await this.cache.lowestSeq(run.userId, conversation.id);
    for (let pages = 0; pages < prefetchPagesPerConversation && run.current() && (before === null || before > 1); pages++) {
      if (pages > 0) await run.wait(prefetchPageGapMs);
      let page: Message[];
      try {
        page = messagesOf(await run.page(before === null ? { conv: conversation.id } : { conv: conversation.id, before_seq: before }));
      } catch {
        return;
      }
      if (page.length === 0 || !run.current()) return;
      const readable: Message[] = [];
      for (const message of page) readable.push(await run.readable(message, conversation));
      await this.cache.cacheMessages(run.userId, conversation, readable, false);
      const lowest = Math.min(...page.map((m) => m.seq));
      // a page that does not reach below its start would be fetched again and again
      if (before !== null && lowest >= before) return;
      before = lowest;
    }
  }
}
