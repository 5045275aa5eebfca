import { sortByArrival } from '../conversations/order';
import type { Conversation } from './conversation';
import { isEndToEnd } from './conversation';
import { isMetaKind, type Message, sameMessage, upsertMessage } from './message';
import { previewText } from './preview';
import { dropRetryFrame } from './retryTable';
import { type MessagingState, withMessages } from './state';

export interface Reader {
  userId: string;
  username: string;
  /** The reader can see the open conversation (no lock covers it). */
  watching: boolean;
}

function mentions(body: string, username: string): boolean {
  if (username === '') return false;
  const at = `@${username.toLowerCase()}`;
  const lower = body.toLowerCase();
  for (let i = lower.indexOf(at); i >= 0; i = lower.indexOf(at, i + 1)) {
    if (!/[\p{L}\p{N}_]/u.test(lower.charAt(i + at.length))) return true;
  }
  return false;
}

function countedConversation(conversation: Conversation, message: Message, isNew: boolean, open: boolean, reader: Reader): Conversation {
  const own = message.sender_id === reader.userId;
  const meta = isMetaKind(message.kind);
  const previousSeq = conversation.last_seq ?? 0;
  const next: Conversation = { ...conversation, last_seq: Math.max(previousSeq, message.seq) };
  if (message.seq >= previousSeq && !meta) {
    next.last_message_at = message.created_at;
    next.last_message_preview = previewText(message.kind, message.body, { deleted: !!message.deleted_at, secret: isEndToEnd(conversation) });
  }
  const counts = isNew && !meta;
  if (open || own) {
    next.unread = 0;
    next.unread_mentions = 0;
  } else if (counts) {
    next.unread = (conversation.unread ?? 0) + 1;
    const encryptedGroup = conversation.type === 'group' && isEndToEnd(conversation);
    if (encryptedGroup && message.kind === 'text' && mentions(message.body, reader.username)) next.unread_mentions = (conversation.unread_mentions ?? 0) + 1;
  }
  return next;
}

/**
 * A "msg.new" whose conversation is listed, its body already readable. "New" and every counter are
 * decided in this one step, so a message arriving twice (or as a frame and in a page) counts once.
 */
export function applyNewMessage(state: MessagingState, message: Message, reader: Reader): { state: MessagingState; isNew: boolean } {
  const conversationId = message.conversation_id;
  const list = state.messages[conversationId] ?? [];
  const isNew = !list.some((m) => sameMessage(m, message));
  let next = withMessages(state, conversationId, upsertMessage(list, message));
  if (message.sender_id === reader.userId && message.client_id) next = { ...next, retryFrames: dropRetryFrame(next.retryFrames, message.client_id) };
  const open = reader.watching && state.openConversationId === conversationId;
  const conversations = next.conversations.map((c) => (c.id === conversationId ? countedConversation(c, message, isNew, open, reader) : c));
  return { state: { ...next, conversations: sortByArrival(conversations) }, isNew };
}
