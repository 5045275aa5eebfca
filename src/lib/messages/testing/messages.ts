import { type Message, pendingSeq } from '../message';

/** A 36-character id made from a short name, so tables stay readable. */
export function uuid(name: string): string {
  const hex = Array.from(name, (c) => c.charCodeAt(0).toString(16).padStart(2, '0')).join('').padEnd(32, '0').slice(0, 32);
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

const base = Date.parse('2026-01-01T00:00:00.000Z');

/** ISO text `ms` after a fixed start. */
export function at(ms: number): string {
  return new Date(base + ms).toISOString();
}

/** A message with readable defaults; `id` and `client_id` given as short names become ids. */
export function message(fields: Partial<Message> & { id: string }): Message {
  return {
    conversation_id: 'c1',
    sender_id: 'alice',
    seq: pendingSeq,
    kind: 'text',
    body: '',
    created_at: at(0),
    ...fields,
    id: uuid(fields.id),
  };
}
