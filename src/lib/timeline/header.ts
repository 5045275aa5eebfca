import type { SafetyStatus } from '../crypto/safetyRecords';
import { type Conversation, isEndToEnd } from '../messages/conversation';
import { peopleOf } from './names';
import { type Presence, presenceText } from './presence';
import { timelineKeys, timelineTexts } from './texts';

/** A header or banner text: fixed, or a dictionary key (with fixed text after it). */
export type HeaderText = { text: string } | { key: string; suffix: string };

export interface HeaderContext {
  /** The safety-number status of a secret chat. */
  safety: SafetyStatus;
  /** The peer's presence, when known. */
  presence?: Presence;
  now: number;
  locale: string;
}

function nonEmpty(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

export function chatTitle(conversation: Conversation): string {
  const peer = peopleOf(conversation).find((p) => p.id === conversation.peer?.id);
  return nonEmpty(conversation.title) ?? nonEmpty(peer?.display_name) ?? timelineTexts.untitled;
}

function memberCount(conversation: Conversation): number {
  const count = conversation['member_count'];
  if (typeof count === 'number' && Number.isFinite(count)) return count;
  return Array.isArray(conversation.members) ? conversation.members.length : 0;
}

const secretKeys: Record<SafetyStatus, string> = {
  none: timelineKeys.secretSubtitle,
  verified: timelineKeys.secretSubtitleVerified,
  changed: timelineKeys.secretSubtitleChanged,
};

export function chatSubtitle(conversation: Conversation, context: HeaderContext): HeaderText {
  const disappear = conversation['disappear_sec'];
  const suffix = typeof disappear === 'number' && disappear > 0 ? timelineTexts.disappearing : '';
  if (conversation.type === 'secret') return { key: secretKeys[context.safety], suffix };
  if (conversation.type === 'group' && conversation['channel'] === true) {
    const handle = nonEmpty(conversation['handle']);
    return { text: `${memberCount(conversation)}${timelineTexts.subscribers}${handle ? ` · @${handle}` : ''}${suffix}` };
  }
  if (conversation.type === 'group') {
    const encrypted = isEndToEnd(conversation) ? timelineTexts.encryptedGroup : '';
    return { text: `${memberCount(conversation)}${timelineTexts.members}${encrypted}${suffix}` };
  }
  return { text: `${presenceText(context.presence, context.now, context.locale)}${suffix}` };
}

/** The notice at the top of an end-to-end encrypted thread; none for other conversations. */
export function encryptionBanner(conversation: Conversation, safety: SafetyStatus): HeaderText | null {
  if (!isEndToEnd(conversation)) return null;
  if (safety === 'changed') return { key: timelineKeys.safetyChanged, suffix: '' };
  if (conversation.type === 'group') return { text: timelineTexts.groupBanner };
  return { key: timelineKeys.secretBanner, suffix: '' };
}
