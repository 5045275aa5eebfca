import { type Conversation, isEndToEnd } from '../messages/conversation';
import { canEdit } from '../messages/editing';
import { isPending, type Message } from '../messages/message';
import { quickReactions } from '../messages/metaBodies';
import { timelineTexts } from './texts';

export type MenuAction = 'reply' | 'react' | 'edit' | 'pin' | 'forward' | 'copy' | 'deleteForMe' | 'deleteForEveryone';

export interface MenuEntry {
  action: MenuAction;
  label: string;
  /** The reaction an entry of action "react" toggles. */
  emoji?: string;
}

export interface MenuContext {
  userId: string;
  now: number;
  /** The conversation's pinned message ids (from the fold). */
  pinned: readonly string[];
}

const secretUnforwardable = new Set(['image', 'video', 'video_note', 'audio', 'file', 'view_once']);

export function protectsContent(conversation: Conversation): boolean {
  return conversation['protect_content'] === true;
}

/** Forwarding copies the body, so a message without one has nothing to forward. */
export function canForward(message: Message, conversation: Conversation): boolean {
  if (message.deleted_at || message.body === '' || protectsContent(conversation)) return false;
  return !(isEndToEnd(conversation) && secretUnforwardable.has(message.kind));
}

export function canCopy(message: Message, conversation: Conversation): boolean {
  return message.body !== '' && !protectsContent(conversation);
}

/**
 * The message menu, in order. A message the service has not acknowledged yet has no service id:
 * replies, reactions, edits, pins and deletions for everyone would point at nothing, so it offers
 * only what needs no id.
 */
export function menuEntries(message: Message, conversation: Conversation, context: MenuContext): MenuEntry[] {
  const stored = !isPending(message);
  const entries: MenuEntry[] = [];
  if (stored) {
    entries.push({ action: 'reply', label: timelineTexts.reply });
    for (const emoji of quickReactions) entries.push({ action: 'react', label: `${emoji}${timelineTexts.reactionSuffix}`, emoji });
    if (canEdit(message, context.userId, context.now)) entries.push({ action: 'edit', label: timelineTexts.edit });
    entries.push({ action: 'pin', label: context.pinned.includes(message.id) ? timelineTexts.unpin : timelineTexts.pin });
  }
  if (canForward(message, conversation)) entries.push({ action: 'forward', label: timelineTexts.forward });
  if (canCopy(message, conversation)) entries.push({ action: 'copy', label: timelineTexts.copy });
  entries.push({ action: 'deleteForMe', label: timelineTexts.deleteForMe });
  if (stored && message.sender_id === context.userId && !message.deleted_at) entries.push({ action: 'deleteForEveryone', label: timelineTexts.deleteForEveryone });
  return entries;
}
