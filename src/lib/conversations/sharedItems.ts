import { compareMessages, type Message } from '../messages/message';
import { parseDescriptor } from '../media/reference';
import { splitMediaBody } from '../messages/mediaBody';
import { previewText } from '../messages/preview';
import { messagesOf } from '../messages/records';
import type { SessionApi } from '../session/apiFor';
import { findLinks } from '../timeline/links';

/** The tabs of the shared-items sheet, as the service names them. */
export type SharedTab = 'media' | 'files' | 'links';

export const sharedTabs: readonly SharedTab[] = ['media', 'files', 'links'];

/** The service's page size: a shorter page was the last one. */
export const sharedPageSize = 50;

const tabKinds: Readonly<Record<Exclude<SharedTab, 'links'>, ReadonlySet<string>>> = {
  media: new Set(['image', 'video']),
  files: new Set(['file']),
};

const maxNameLength = 255;
const idLike = /^(?:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|[0-9a-f-]{16,})$/i;

function belongsTo(message: Message, tab: SharedTab): boolean {
  if (message.deleted_at || message.body === '') return false;
  if (tab === 'links') return message.kind === 'text' && findLinks(message.body).length > 0;
  return tabKinds[tab].has(message.kind);
}

/** The loaded messages of an end-to-end encrypted conversation that belong to a tab, newest first. */
export function localSharedItems(messages: readonly Message[], tab: SharedTab): Message[] {
  return messages.filter((message) => belongsTo(message, tab)).sort((a, b) => compareMessages(b, a));
}

/** What the sheet has shown of a tab so far, and whether the service may hold older items. */
export interface SharedList {
  items: Message[];
  more: boolean;
}

export type SharedApi = Pick<SessionApi, 'sharedMedia'>;

/**
 * The next page of a tab from the service, appended to what `previous` holds (the first page when
 * it is null). A page of fewer than the page size was the last.
 */
export async function loadSharedPage(api: SharedApi, conversationId: string, tab: SharedTab, previous: SharedList | null): Promise<SharedList> {
  const oldest = previous?.items.at(-1);
  const params = oldest === undefined ? { conv: conversationId, tab } : { conv: conversationId, tab, before_seq: oldest.seq };
  const page = messagesOf(await api.sharedMedia(params));
  const known = new Set(previous?.items.map((m) => m.id));
  const items = [...(previous?.items ?? []), ...page.filter((m) => !known.has(m.id))];
  return { items, more: page.length >= sharedPageSize };
}

/** How a media or file item is listed: its kind label, a file name when one is known, and its caption. */
export interface SharedMedia {
  label: string;
  name: string | null;
  caption: string;
}

function descriptorName(reference: string): string | null {
  const name = parseDescriptor(reference)?.n ?? '';
  return name.trim() === '' ? null : name;
}

function pathName(reference: string): string | null {
  const segment = reference.split(/[?#]/)[0]!.split('/').at(-1) ?? '';
  let name = segment;
  try {
    name = decodeURIComponent(segment);
  } catch {
    // A stray "%" keeps the segment as written.
  }
  return name.trim() === '' || idLike.test(name) ? null : name.slice(0, maxNameLength);
}

/**
 * The body is a media reference (a path or an encrypted-media descriptor) with an optional caption
 * on the next line. The name comes from the descriptor, else the path unless it is only an id.
 */
export function sharedMedia(message: Message): SharedMedia {
  const { reference, caption } = splitMediaBody(message.body);
  return {
    // The kind's fixed label, as the conversation list shows it for a message without caption.
    label: previewText(message.kind, ''),
    name: reference.startsWith('{') ? descriptorName(reference) : pathName(reference),
    caption,
  };
}
