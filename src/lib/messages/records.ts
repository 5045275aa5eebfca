import { type Conversation, parseConversation } from './conversation';
import type { Message } from './message';

const text = (value: unknown): value is string => typeof value === 'string';
const optionalFields = ['sender_device_id', 'client_id', 'ciphertext', 'reply_to', 'ratchet_header', 'deleted_at', 'expires_at'] as const;

/** A message from a service answer or frame; null when it cannot be placed in a conversation. */
export function parseMessage(value: unknown): Message | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const r = value as Record<string, unknown>;
  if (!text(r['id']) || r['id'] === '' || !text(r['conversation_id']) || !text(r['sender_id'])) return null;
  const seq = Number(r['seq']);
  if (!Number.isSafeInteger(seq) || seq < 0) return null;
  const message: Message = {
    id: r['id'],
    conversation_id: r['conversation_id'],
    sender_id: r['sender_id'],
    seq,
    kind: text(r['kind']) && r['kind'] !== '' ? r['kind'] : 'text',
    body: text(r['body']) ? r['body'] : '',
    created_at: text(r['created_at']) ? r['created_at'] : '',
  };
  for (const field of optionalFields) {
    const v = r[field];
    if (text(v) && v !== '') message[field] = v;
  }
  if (r['viewed'] === true) message.viewed = true;
  return message;
}

function listOf<T>(answer: unknown, field: string, parse: (value: unknown) => T | null): T[] {
  const list = (answer as Record<string, unknown> | null)?.[field];
  if (!Array.isArray(list)) return [];
  return list.map(parse).filter((item): item is T => item !== null);
}

/** The messages of a page answer {messages}. */
export function messagesOf(answer: unknown): Message[] {
  return listOf(answer, 'messages', parseMessage);
}

/** The conversations of a list answer {conversations}. */
export function conversationsOf(answer: unknown): Conversation[] {
  return listOf(answer, 'conversations', parseConversation);
}

/** The conversation of an answer {conversation}. */
export function conversationOf(answer: unknown): Conversation | null {
  return parseConversation((answer as Record<string, unknown> | null)?.['conversation']);
}
