import type { Conversation } from '../messages/conversation';
import type { Message } from '../messages/message';

/** What the open conversation hides from its timeline. */
export interface TimelineFilter {
  /** The selected forum topic; "" is the general topic. */
  topic: string;
  /** The in-chat search text, or null while the search is closed. */
  query: string | null;
}

const topicTag = 'topic:';
const topicTagLength = 42;

/** Lower case without the dot above, and dotless i as i, so Turkish and other spellings match. */
export function normalizeForSearch(text: string): string {
  return text.toLowerCase().replace(/\u0307/g, '').replace(/ı/g, 'i');
}

export function isForum(conversation: Conversation): boolean {
  return conversation.type === 'group' && conversation['forum'] === true;
}

/** The topic id a forum message is tagged with, or "" for the general topic. */
export function topicOf(message: Message): string {
  const tag = message.ratchet_header ?? '';
  return tag.length === topicTagLength && tag.startsWith(topicTag) ? tag.slice(topicTag.length) : '';
}

export function filterTimeline(visible: readonly Message[], conversation: Conversation, filter: TimelineFilter): Message[] {
  const forum = isForum(conversation);
  const query = filter.query === null ? '' : normalizeForSearch(filter.query);
  return visible.filter((message) => {
    if (message.kind === 'topic') return false;
    if (forum && topicOf(message) !== filter.topic) return false;
    return query === '' || normalizeForSearch(message.body).includes(query) || normalizeForSearch(message.kind).includes(query);
  });
}
