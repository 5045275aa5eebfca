import { formatDuration } from './duration';
import type { CallMedia } from './records';

/** One entry of the call history as the service records it. */
export interface CallRecord {
  id: string;
  conversation_id: string;
  peer?: { display_name?: string; avatar_color?: string; avatar_url?: string };
  media: CallMedia;
  status: string;
  duration_sec: number;
  created_at: string;
}

export const historyTexts = {
  title: 'Aramalar',
  empty: 'Arama yok',
  emptyHint: 'Bir sohbetten sesli veya görüntülü arama başlatın.',
  someone: 'Kişi',
  video: 'Görüntülü',
  voice: 'Sesli',
} as const;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function recordOf(value: unknown): CallRecord | null {
  if (!isRecord(value) || text(value['id']) === '') return null;
  const peer = isRecord(value['peer']) ? value['peer'] : null;
  const duration = value['duration_sec'];
  const record: CallRecord = {
    id: text(value['id']),
    conversation_id: text(value['conversation_id']),
    media: value['media'] === 'video' ? 'video' : 'audio',
    status: text(value['status']),
    duration_sec: typeof duration === 'number' && Number.isFinite(duration) && duration > 0 ? Math.floor(duration) : 0,
    created_at: text(value['created_at']),
  };
  if (peer) record.peer = { display_name: text(peer['display_name']), avatar_color: text(peer['avatar_color']), avatar_url: text(peer['avatar_url']) };
  return record;
}

/** The records of a GET /v1/calls answer in the service's order; unreadable entries are left out. */
export function callRecordsOf(answer: unknown): CallRecord[] {
  const list = isRecord(answer) && Array.isArray(answer['calls']) ? answer['calls'] : [];
  return list.map(recordOf).filter((r): r is CallRecord => r !== null);
}

/** The status as the row reads it; the duration only once the call had one. */
export function statusLabel(record: Pick<CallRecord, 'status' | 'duration_sec'>): string {
  const duration = record.duration_sec > 0 ? formatDuration(record.duration_sec) : '';
  const withDuration = (word: string) => (duration ? `${word} · ${duration}` : word);
  switch (record.status) {
    case 'missed':
      return 'Cevapsız';
    case 'rejected':
      return 'Reddedildi';
    case 'answered':
      return 'Cevaplandı';
    case 'accepted':
      return withDuration('Devam ediyor');
    case 'ringing':
      return 'Çalıyor';
    case 'ended':
      return withDuration('Bitti');
    case 'cancelled':
    case 'canceled':
      return 'İptal edildi';
    default:
      return duration || 'Arama';
  }
}

/** A missed or declined call shows its name in the danger colour. */
export function isBadOutcome(status: string): boolean {
  return status === 'missed' || status === 'rejected';
}
