import type { Conversation } from '../messages/conversation';
import { isPending, type Message } from '../messages/message';
import { dayLabel, localDay } from './days';
import { filterTimeline, type TimelineFilter } from './filter';

export interface TimelineContext extends TimelineFilter {
  conversation: Conversation;
  userId: string;
  now: number;
  /** The interface language, for long dates. */
  locale: string;
}

/** Where a message or album sits in its run of messages from one sender. */
interface Placement {
  /** The first of a cluster: a new sender, a new day or a pause of two minutes or more. */
  clusterStart: boolean;
  /** Group timelines name the sender of others' messages at the start of each cluster. */
  showSender: boolean;
}

export type TimelineItem =
  | { type: 'day'; key: string; label: string }
  | ({ type: 'message'; key: string; message: Message } & Placement)
  | ({ type: 'album'; key: string; messages: Message[] } & Placement);

export const clusterGapMs = 120_000;
export const albumGapMs = 15_000;
export const maxAlbum = 10;

const albumKinds = new Set(['image', 'video']);

function time(message: Message): number {
  return Date.parse(message.created_at);
}

function continuesCluster(previous: Message | undefined, message: Message): boolean {
  if (!previous || previous.sender_id !== message.sender_id) return false;
  if (localDay(time(previous)) !== localDay(time(message))) return false;
  return Math.abs(time(message) - time(previous)) < clusterGapMs;
}

function albumCandidate(message: Message): boolean {
  return albumKinds.has(message.kind) && !message.deleted_at && !message.reply_to && !isPending(message);
}

function joinsAlbum(previous: Message, message: Message): boolean {
  if (!albumCandidate(message) || previous.sender_id !== message.sender_id || previous.conversation_id !== message.conversation_id) return false;
  if (previous.body.includes('\n') || localDay(time(previous)) !== localDay(time(message))) return false;
  const gap = time(message) - time(previous);
  return gap >= 0 && gap <= albumGapMs;
}

/** The messages from `start` that show as one album (one message when none follow). */
function albumAt(messages: readonly Message[], start: number): Message[] {
  const first = messages[start]!;
  const album = [first];
  if (!albumCandidate(first)) return album;
  for (let i = start + 1; i < messages.length && album.length < maxAlbum; i++) {
    if (!joinsAlbum(album.at(-1)!, messages[i]!)) break;
    album.push(messages[i]!);
  }
  return album;
}

/**
 * The open conversation's timeline as the view draws it: the folded visible messages after
 * filtering, with day separators, cluster starts and albums.
 */
export function timelineItems(visible: readonly Message[], context: TimelineContext): TimelineItem[] {
  const messages = filterTimeline(visible, context.conversation, context);
  const group = context.conversation.type === 'group';
  const items: TimelineItem[] = [];
  let previous: Message | undefined;
  let previousDay: number | null = null;
  for (let i = 0; i < messages.length; ) {
    const album = albumAt(messages, i);
    const first = album[0]!;
    const day = localDay(time(first));
    if (day !== null && day !== previousDay) {
      items.push({ type: 'day', key: `day:${day}`, label: dayLabel(time(first), context.now, context.locale) });
      previousDay = day;
    }
    const clusterStart = !continuesCluster(previous, first);
    const placement = { clusterStart, showSender: group && clusterStart && first.sender_id !== context.userId };
    if (album.length > 1) items.push({ type: 'album', key: `album:${first.id}`, messages: album, ...placement });
    else items.push({ type: 'message', key: first.id, message: first, ...placement });
    previous = album.at(-1);
    i += album.length;
  }
  return items;
}
