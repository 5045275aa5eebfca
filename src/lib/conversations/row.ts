import { type Conversation, isEndToEnd } from '../messages/conversation';
import { encryptedPreview } from '../messages/preview';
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

const weekdayWindowMs = 144 * 3600 * 1000;

function startOfDay(ms: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/**
 * The time of the last message: the clock time today, "Dün" yesterday, the weekday within 144
 * hours, else day and short month, in the interface language; "" without a readable time.
 */
export function rowTime(iso: string | null | undefined, now: number, locale: string): string {
  const at = iso ? Date.parse(iso) : NaN;
  if (Number.isNaN(at)) return '';
  const today = startOfDay(now);
  const day = startOfDay(at);
  if (day === today) return new Date(at).toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
  if (day === startOfDay(today - 1)) return conversationTexts.yesterday;
  if (now - at < weekdayWindowMs && at < now) return new Date(at).toLocaleDateString(locale, { weekday: 'long' });
  return new Date(at).toLocaleDateString(locale, { day: 'numeric', month: 'short' });
}

/** The unread count as the badge shows it; "" when there is nothing unread. */
export function unreadBadge(unread: number | undefined): string {
  const n = unread ?? 0;
  if (n <= 0) return '';
  return n > 99 ? '99+' : String(n);
}
