import { type Conversation } from '../messages/conversation';
import { foldTimeline } from '../messages/fold';
import { splitMediaBody } from '../messages/mediaBody';
import type { Message } from '../messages/message';
import { withPlainEmoji } from '../messages/preview';
import { clockTime } from '../timeline/days';
import { rowName } from './row';
import { conversationTexts } from './texts';

const kindLabels: Readonly<Record<string, string>> = {
  image: 'Fotoğraf',
  photo: 'Fotoğraf',
  video: 'Video',
  video_note: 'Video mesajı',
  audio: 'Sesli mesaj',
  voice: 'Sesli mesaj',
  voice_note: 'Sesli mesaj',
  file: 'Belge',
  document: 'Belge',
  location: 'Konum',
  contact: 'Kişi',
  poll: 'Anket',
  event: 'Etkinlik',
  call_link: 'Arama bağlantısı',
  view_once: 'Bir kez görüntülenen medya',
};
const captionKinds: ReadonlySet<string> = new Set(['image', 'photo', 'video', 'file', 'document']);

const two = (n: number) => String(n).padStart(2, '0');

function localStamp(iso: string): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${clockTime(d.getTime())}`;
}

function senderName(c: Conversation, senderId: string, userId: string): string {
  if (senderId === userId) return conversationTexts.exportMe;
  const person = [...(c.members ?? []), ...(c.peer ? [c.peer] : [])].find((p) => p.id === senderId);
  return person?.display_name || person?.username || conversationTexts.exportSomeone;
}

/** The exported content of a message, or null for kinds the export leaves out. */
function content(m: Message): string | null {
  if (m.kind === 'text') return withPlainEmoji(m.body);
  const label = kindLabels[m.kind];
  if (label === undefined) return null;
  const caption = captionKinds.has(m.kind) ? splitMediaBody(m.body).caption : '';
  return caption === '' ? `<${label}>` : `<${label}> ${caption}`;
}

export interface ChatExport {
  text: string;
  /** How many messages the text holds. */
  count: number;
}

/**
 * A plain-text copy of the loaded messages as the timeline shows them (edits applied, meta messages
 * folded in), oldest first; times are this device's local time.
 */
export function chatExportText(c: Conversation, messages: readonly Message[], userId: string): ChatExport {
  const lines = [`${rowName(c)}${conversationTexts.exportHeading}`, ''];
  let count = 0;
  for (const m of foldTimeline(messages).visible) {
    if (m.deleted_at || m.body === '') continue;
    const shown = content(m);
    if (shown === null) continue;
    lines.push(`[${localStamp(m.created_at)}] ${senderName(c, m.sender_id, userId)}: ${shown.replace(/\r?\n/g, '\n    ')}`);
    count += 1;
  }
  return { text: `${lines.join('\n')}\n`, count };
}

/** The file name: the title with every run of other characters than letters, digits, "_" and "-" as one "_". */
export function chatExportFileName(c: Conversation): string {
  const title = ((c.type === 'group' ? c.title : c.peer?.display_name || c.title) ?? '').trim();
  const base = title === '' ? conversationTexts.exportFileName : title.replace(/[^\p{L}\p{N}_-]+/gu, '_');
  return `${base}.txt`;
}

export function chatExportToast(count: number): string {
  return `${count}${conversationTexts.exportToast}`;
}
