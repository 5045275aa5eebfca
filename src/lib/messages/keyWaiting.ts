import type { Session } from '../session/record';
import type { Conversation } from './conversation';
import type { Message } from './message';
import { isPlaceholder } from './readable';
import { type MessagingState, withMessages } from './state';
import { messagingTexts } from './texts';

/** What re-reading needs of the messaging store. */
export interface WaitingHost {
  getState(): MessagingState;
  update(change: (state: MessagingState) => MessagingState): void;
  readable(message: Message, conversation: Conversation, session: Session): Promise<Message>;
  isActive(scope: number, session: Session): boolean;
}

/** True when a read message handed this device a group key that others may be waiting for. */
export function bringsGroupKey(message: Message): boolean {
  return message.kind === 'skdm' && message.body !== '' && !isPlaceholder(message.body);
}

/** True when a message could not be read for want of its group key. */
export const waitsForKey = (message: Message): boolean => message.body === messagingTexts.groupKeyMissing && !!message.ciphertext;

/**
 * Reads again the listed messages of a conversation that wait for a group key, in order. Only a
 * copy still waiting is given its body, so a deletion or edit that came meanwhile is kept.
 */
export async function readWaiting(host: WaitingHost, conversation: Conversation, session: Session, scope: number): Promise<void> {
  const waiting = (host.getState().messages[conversation.id] ?? []).filter(waitsForKey);
  for (const message of waiting) {
    const read = await host.readable(message, conversation, session);
    if (!host.isActive(scope, session)) return;
    if (waitsForKey(read)) continue;
    host.update((s) => withMessages(s, conversation.id, (s.messages[conversation.id] ?? []).map((m) => (m.id === read.id && waitsForKey(m) ? { ...m, body: read.body } : m))));
  }
}
