import type { Conversation } from '../messages/conversation';
import { isEndToEnd } from '../messages/conversation';
import { peopleOf } from './names';

/** A piece of a plain span: ordinary text, a link, or a mention of a member (`self` for the reader). */
export type TextSegment = { kind: 'plain'; text: string } | { kind: 'link'; text: string } | { kind: 'mention'; text: string; self: boolean };

/** Who can be mentioned in the open conversation: lower-cased usernames. */
export interface MentionContext {
  usernames: ReadonlySet<string>;
  self: string;
}

const link = /https?:\/\/[^\s<>"')\]]+/g;
const mention = /@([a-z0-9_]{3,32})(?![a-z0-9_])/gi;

export function findLinks(text: string): string[] {
  return text.match(link) ?? [];
}

export function mentionContext(conversation: Conversation, username: string): MentionContext {
  const usernames = new Set(peopleOf(conversation).flatMap((person) => (person.username ? [person.username.toLowerCase()] : [])));
  if (username !== '') usernames.add(username.toLowerCase());
  return { usernames, self: username.toLowerCase() };
}

function splitBy(text: string, pattern: RegExp, piece: (match: RegExpMatchArray) => TextSegment | null): TextSegment[] {
  const out: TextSegment[] = [];
  let last = 0;
  for (const match of text.matchAll(pattern)) {
    const segment = piece(match);
    if (!segment) continue;
    if (match.index > last) out.push({ kind: 'plain', text: text.slice(last, match.index) });
    out.push(segment);
    last = match.index + match[0].length;
  }
  if (last < text.length) out.push({ kind: 'plain', text: text.slice(last) });
  return out;
}

/**
 * Links and mentions of one span's text. Mentions are looked for only when a context is given (plain
 * spans), and only outside links.
 */
export function textSegments(text: string, mentions: MentionContext | null): TextSegment[] {
  const linked = splitBy(text, link, (match) => ({ kind: 'link', text: match[0] }));
  if (!mentions) return linked;
  return linked.flatMap((segment) => {
    if (segment.kind !== 'plain') return [segment];
    return splitBy(segment.text, mention, (match) => {
      const name = match[1]!.toLowerCase();
      return mentions.usernames.has(name) ? { kind: 'mention', text: match[0], self: name === mentions.self } : null;
    });
  });
}

/**
 * The link that gets a preview card, and whether the card stands in for the text (a text of links
 * and white space only). End-to-end encrypted conversations show no previews.
 */
export function linkPreview(text: string, conversation: Conversation): { url: string; replacesText: boolean } | null {
  if (isEndToEnd(conversation)) return null;
  const links = findLinks(text);
  if (links.length === 0) return null;
  return { url: links[0]!, replacesText: text.replace(link, '').trim() === '' };
}
