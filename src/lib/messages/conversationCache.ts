import { type CacheVault, conversationCacheKey, readJson, writeJson } from './cacheVault';
import { type Conversation, isEndToEnd, parseConversation } from './conversation';

/** Only cloud conversations without a disappearing timer may be kept on this device. */
export function isCacheableConversation(conversation: Conversation): boolean {
  if (isEndToEnd(conversation)) return false;
  const timer = conversation['disappear_sec'];
  return !(typeof timer === 'number' && timer > 0);
}

/** The cached conversation list of a user, shown while the service cannot be reached. */
export class ConversationCache {
  constructor(private readonly vault: CacheVault) {}

  async write(userId: string, conversations: readonly Conversation[]): Promise<void> {
    const kept = conversations.filter(isCacheableConversation).map(({ seal_keys: _sealKeys, ...rest }) => rest);
    await writeJson(this.vault, conversationCacheKey(userId), kept);
  }

  /** The cached list, or null when there is none or it cannot be read. */
  async read(userId: string): Promise<Conversation[] | null> {
    const value = await readJson(this.vault, conversationCacheKey(userId));
    if (!Array.isArray(value)) return null;
    return value
      .map(parseConversation)
      .filter((c): c is Conversation => c !== null)
      .filter(isCacheableConversation);
  }
}
