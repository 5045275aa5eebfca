import type { ConversationKeys, KeyedPerson } from '../crypto/conversationKeys';

/** The other user of a one-to-one conversation. */
export interface ConversationPeer extends KeyedPerson {
  username?: string;
  display_name?: string;
  avatar_color?: string;
  avatar_url?: string;
}

/** A member of a group. */
export interface ConversationMember extends KeyedPerson {
  username?: string;
  display_name?: string;
  avatar_color?: string;
  role?: string;
  nickname?: string;
}

/** A conversation as the service lists it, with the counters the client keeps up to date. */
export interface Conversation extends ConversationKeys {
  title?: string;
  description?: string;
  peer?: ConversationPeer;
  members?: ConversationMember[];
  saved?: boolean;
  channel?: boolean;
  my_role?: string;
  is_request?: boolean;
  created_at?: string;
  last_seq?: number;
  last_message_at?: string | null;
  last_message_preview?: string;
  unread?: number;
  unread_mentions?: number;
  peer_read_seq?: number;
  muted?: boolean;
  archived?: boolean;
  pinned?: boolean;
  pinned_at?: string | null;
  theme?: string;
  disappear_sec?: number;
  [field: string]: unknown;
}

export { isEndToEnd } from '../crypto/conversationKeys';
export { sortConversations } from '../conversations/order';

/** A conversation record from the service, or null when it lacks an id or a type. */
export function parseConversation(value: unknown): Conversation | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  if (typeof record['id'] !== 'string' || record['id'] === '' || typeof record['type'] !== 'string') return null;
  return record as Conversation;
}
