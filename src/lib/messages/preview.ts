import { isCoordinatePair, isMapLink, parseLocation } from './locationBody';
import { splitMediaBody } from './mediaBody';

export interface PreviewFlags {
  deleted?: boolean;
  secret?: boolean;
}

export const deletedText = 'Bu mesaj silindi';
export const encryptedPreview = 'Şifreli mesaj';

const maxPreviewLength = 80;
const customEmoji = /:ce-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}:/g;
const sealedPrefixes = ['TSv1.', 'TSv1G.', 'SRv1.'];

const fixedLabels: Record<string, string> = {
  image: 'Fotoğraf',
  photo: 'Fotoğraf',
  video: 'Video',
  video_note: 'Video mesajı',
  channel_post: 'Kanal gönderisi',
  audio: 'Sesli mesaj',
  voice: 'Sesli mesaj',
  voice_note: 'Sesli mesaj',
  file: 'Belge',
  document: 'Belge',
  contact: 'Kişi',
  poll: 'Anket',
  event: 'Etkinlik',
  call_link: 'Arama bağlantısı',
  view_once: 'Bir kez görüntüle',
  sticker: 'Çıkartma',
  gif: 'GIF',
};
const captionKinds = new Set(['image', 'photo', 'video', 'file', 'document']);
const liveNames = new Set(['live_location', 'location.live', 'live']);

/** Custom-emoji tokens shown as a plain smiley, where the picture cannot be. */
export function withPlainEmoji(text: string): string {
  return text.replace(customEmoji, '🙂');
}

function normalise(text: string): string {
  return withPlainEmoji(text).trim().replace(/\s+/g, ' ');
}

function cut(text: string): string {
  const points = Array.from(text);
  return points.length > maxPreviewLength ? `${points.slice(0, maxPreviewLength).join('')}…` : text;
}

function jsonLike(text: string): boolean {
  return (text.startsWith('{') && text.endsWith('}')) || (text.startsWith('[') && text.endsWith(']'));
}

function parseRecord(text: string): Record<string, unknown> | null {
  try {
    const value = JSON.parse(text) as unknown;
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function nonBlankText(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

/** The label of a structured JSON object sent as plain text. */
function objectLabel(record: Record<string, unknown>): string {
  const has = (key: string) => key in record;
  const mode = ['kind', 'type', 'mode'].map((key) => record[key]);
  if (mode.some((value) => liveNames.has(String(value)))) return 'Canlı konum';
  if (mode.includes('location')) return 'Konum';
  if (Array.isArray(record['options']) || has('votes') || has('question')) return 'Anket';
  if (has('going') || has('maybe') || has('place') || (has('at') && has('title'))) return 'Etkinlik';
  if (has('user_id') && (has('username') || has('display_name'))) return 'Kişi';
  if (has('url') && (has('media') || has('call_id'))) return 'Arama bağlantısı';
  if (nonBlankText(record['text']) && Array.isArray(record['buttons'])) return cut(normalise(record['text']));
  return 'Mesaj';
}

function freeTextPreview(text: string): string {
  if (text === '') return 'Mesaj';
  const location = parseLocation(text);
  if (location) return location.live ? 'Canlı konum' : 'Konum';
  if (isCoordinatePair(text) || isMapLink(text)) return 'Konum';
  const record = parseRecord(text);
  if (record) return objectLabel(record);
  if (jsonLike(text)) return 'Mesaj';
  return cut(text);
}

function botCardText(body: string): string {
  const text = parseRecord(body)?.['text'];
  const shown = typeof text === 'string' ? normalise(text) : '';
  return shown === '' ? 'Bot mesajı' : cut(shown);
}

/** The one-line summary of a message for the conversation list, notifications, quotes and the pinned bar. */
export function previewText(kind: string, body: string, flags: PreviewFlags = {}): string {
  if (flags.deleted) return deletedText;
  if (flags.secret) return encryptedPreview;
  const text = normalise(body);
  if (sealedPrefixes.some((prefix) => text.startsWith(prefix))) return encryptedPreview;
  if (kind === 'location' || kind === 'live_location') return parseLocation(body, kind)?.live || kind === 'live_location' ? 'Canlı konum' : 'Konum';
  if (kind === 'bot_card') return botCardText(body);
  const label = fixedLabels[kind];
  if (label !== undefined) {
    const caption = captionKinds.has(kind) ? normalise(splitMediaBody(body).caption) : '';
    return caption === '' ? label : cut(`${label}: ${caption}`);
  }
  if (kind === 'call') return text === '' || jsonLike(text) ? 'Arama' : cut(text);
  return freeTextPreview(text);
}
