import type { PayloadRecord } from '../realtime/frame';
import { type Message, type MessageStatus, mergeStatus } from './message';
import { type MessagingState, withMessages } from './state';
import { messagingTexts } from './texts';

function target(state: MessagingState, p: PayloadRecord): { conversationId: string; list: Message[]; seq: number } | null {
  const conversationId = typeof p['conversation_id'] === 'string' ? p['conversation_id'] : '';
  const list = state.messages[conversationId];
  const seq = Number(p['seq']);
  return list && Number.isFinite(seq) ? { conversationId, list, seq } : null;
}

function raiseOwn(state: MessagingState, p: PayloadRecord, userId: string, status: MessageStatus): MessagingState {
  const found = target(state, p);
  if (!found) return state;
  const list = found.list.map((m) => (m.sender_id === userId && m.seq <= found.seq ? { ...m, status: mergeStatus(m.status, status) } : m));
  return withMessages(state, found.conversationId, list);
}

/** "msg.delivered": own messages up to the seq are delivered (read ones stay read). */
export function applyDelivered(state: MessagingState, p: PayloadRecord, userId: string): MessagingState {
  return raiseOwn(state, p, userId, 'delivered');
}

/** "msg.read": own messages up to the seq are read, unless the receipt came from this user's other device. */
export function applyRead(state: MessagingState, p: PayloadRecord, userId: string): MessagingState {
  return p['user_id'] === userId ? state : raiseOwn(state, p, userId, 'read');
}

/** "msg.deleted": the message keeps its place with the deleted text and no ciphertext. */
export function applyDeleted(state: MessagingState, conversationId: string, messageId: string, now: number): MessagingState {
  const list = state.messages[conversationId];
  if (!list?.some((m) => m.id === messageId)) return state;
  const deletedAt = new Date(now).toISOString();
  const changed = list.map((m) => {
    if (m.id !== messageId) return m;
    const { ciphertext: _dropped, ...rest } = m;
    return { ...rest, deleted_at: deletedAt, body: messagingTexts.deleted };
  });
  return withMessages(state, conversationId, changed);
}
