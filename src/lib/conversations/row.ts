import { type Conversation, isEndToEnd } from '../messages/conversation';
import { encryptedPreview } from '../messages/preview';
import { timeReference } from '../timeline/days';
import { conversationTexts } from './texts';

/** A group's title; otherwise the peer's display name, the title, or a plain word. */
export function rowName(c: Conversation): string {
  if (c.type === 'group') return c.title || conversationTexts.groupName;
  return c.peer?.display_name || c.title || conversationTexts.chatName;
}

/** The row's second line: typing, the stored preview (never the text of an encrypted chat), or none. */
export function rowPreview(c: Conversation, typing: boolean): string {
  if (typing) return conversationTexts.typing;
  if (!c.last_message_preview) return conversationTexts.noMessages;
  return isEndToEnd(c) ? encryptedPreview : c.last_message_preview;
}

/** The time of the last message as lists show it; "" without a readable time. */
export function rowTime(iso: string | null | undefined, now: number, locale: string): string {
  return iso ? timeReference(Date.parse(iso), now, locale) : '';
}

/** The unread count as the badge shows it; "" when there is nothing unread. */
export function unreadBadge(unread: number | undefined): string {
  const n = unread ?? 0;
  if (n <= 0) return '';
  return n > 99 ? '99+' : String(n);
}
