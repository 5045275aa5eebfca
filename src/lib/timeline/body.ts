import type { Message } from '../messages/message';
import { deletedText, encryptedPreview } from '../messages/preview';

/** Kinds drawn as cards by their own views (media, cards, locations, bot cards). */
export const cardKinds: ReadonlySet<string> = new Set([
  'image',
  'video',
  'file',
  'audio',
  'video_note',
  'view_once',
  'poll',
  'event',
  'contact',
  'call_link',
  'channel_post',
  'location',
  'live_location',
  'bot_card',
]);

/**
 * What a message's bubble shows: the deleted text (in italics), the encrypted placeholder, a card of
 * its kind, or its body as text with inline markup ("call" records too, in a call-styled bubble).
 */
export type BodyView = { type: 'deleted'; text: string } | { type: 'encrypted'; text: string } | { type: 'card'; kind: string } | { type: 'text'; text: string; call: boolean };

export function bodyView(message: Message): BodyView {
  if (message.deleted_at) return { type: 'deleted', text: deletedText };
  if (message.body === '' && message.ciphertext) return { type: 'encrypted', text: encryptedPreview };
  if (cardKinds.has(message.kind)) return { type: 'card', kind: message.kind };
  return { type: 'text', text: message.body, call: message.kind === 'call' };
}
