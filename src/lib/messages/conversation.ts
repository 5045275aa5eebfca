import type { ConversationKeys } from '../crypto/conversationKeys';

/** A conversation as the service lists it, with the counters the client keeps up to date. */
export interface Conversation extends ConversationKeys {
  title?: string;
  muted?: boolean;
  last_seq?: number;
  last_message_at?: string | null;
  last_message_preview?: string;
  unread?: number;
  unread_mentions?: number;
  [field: string]: unknown;
}

export { isEndToEnd } from '../crypto/conversationKeys';

/** A conversation record from the service, or null when it lacks an id or a type. */
export function parseConversation(value: unknown): Conversation | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  if (typeof record['id'] !== 'string' || record['id'] === '' || typeof record['type'] !== 'string') return null;
  return record as Conversation;
}

/** Newest activity first; compared as text, as the service writes its times. */
export function sortConversations(list: readonly Conversation[]): Conversation[] {
  const key = (c: Conversation) => c.last_message_at ?? '';
  return [...list].sort((a, b) => (key(a) < key(b) ? 1 : key(a) > key(b) ? -1 : 0));
}
