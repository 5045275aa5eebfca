/** Delivery state of a message on this device. */
export type MessageStatus = 'pending' | 'sent' | 'delivered' | 'read' | 'failed';

/** A conversation's message, as the service sends it plus the fields this client adds. */
export interface Message {
  id: string;
  conversation_id: string;
  sender_id: string;
  sender_device_id?: string;
  seq: number;
  client_id?: string;
  kind: string;
  body: string;
  ciphertext?: string;
  created_at: string;
  reply_to?: string;
  ratchet_header?: string;
  deleted_at?: string;
  expires_at?: string;
  viewed?: boolean;
  status?: MessageStatus;
  /** Set by the fold on a message whose body an edit replaced. */
  edited?: boolean;
  original_body?: string;
}

/** The seq of a message still waiting for the service: after every acknowledged one. */
export const pendingSeq = Number.MAX_SAFE_INTEGER;

export const metaKinds: ReadonlySet<string> = new Set(['reaction', 'edit', 'pin', 'skdm', 'callkey']);

export function isMetaKind(kind: string): boolean {
  return metaKinds.has(kind);
}

export function isPending(message: Pick<Message, 'seq'>): boolean {
  return message.seq === pendingSeq;
}

/** Timeline order: seq, then creation time compared as text. */
export function compareMessages(a: Message, b: Message): number {
  if (a.seq !== b.seq) return a.seq < b.seq ? -1 : 1;
  return a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0;
}

const statusRank: Record<MessageStatus, number> = { pending: 0, failed: 0, sent: 1, delivered: 2, read: 3 };

/**
 * The status after an update. It never moves backwards: a late "sent" cannot undo "read", and a
 * refusal only fails a message the service has not confirmed. Failed back to pending is a user
 * retry, which sets the status directly rather than merging.
 */
export function mergeStatus(previous: MessageStatus | undefined, next: MessageStatus): MessageStatus;
export function mergeStatus(previous: MessageStatus | undefined, next: MessageStatus | undefined): MessageStatus | undefined;
export function mergeStatus(previous: MessageStatus | undefined, next: MessageStatus | undefined): MessageStatus | undefined {
  if (previous === undefined || next === undefined) return next ?? previous;
  if (next === 'failed') return statusRank[previous] === 0 ? 'failed' : previous;
  if (previous === 'failed' && next === 'pending') return previous;
  return statusRank[next] >= statusRank[previous] ? next : previous;
}

/** Two records are the same message: same id, or the same client id from the same sender. */
export function sameMessage(a: Message, b: Message): boolean {
  if (a.id === b.id) return true;
  return !!a.client_id && a.client_id === b.client_id && a.sender_id === b.sender_id;
}

function definedFields(message: Partial<Message>): Partial<Message> {
  return Object.fromEntries(Object.entries(message).filter(([, value]) => value !== undefined)) as Partial<Message>;
}

/**
 * The one way to add or change a message in a conversation's list: merged into the element it
 * matches (every match, so a pending copy and an echoed copy collapse into one), else appended;
 * the result is in timeline order. The list given is not changed.
 */
export function upsertMessage(list: readonly Message[], message: Message): Message[] {
  const matches = list.filter((element) => sameMessage(element, message));
  if (matches.length === 0) return [...list, message].sort(compareMessages);
  let merged = matches[0]!;
  for (const element of [...matches.slice(1), message]) {
    const status = mergeStatus(merged.status, element.status);
    merged = { ...merged, ...definedFields(element) };
    if (status !== undefined) merged.status = status;
  }
  const rest = list.filter((element) => !matches.includes(element));
  return [...rest, merged].sort(compareMessages);
}
