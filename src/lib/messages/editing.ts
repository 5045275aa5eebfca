import type { Message } from './message';

/** How long after sending a text may still be edited. */
export const editWindowMs = 1_440 * 60 * 1_000;

/** True when `later` is at most the edit window after `created`; an unparsable time gives false. */
export function withinEditWindow(created: string, later: number): boolean {
  const start = Date.parse(created);
  return Number.isFinite(start) && Number.isFinite(later) && later - start <= editWindowMs;
}

export function canEdit(message: Message, currentUserId: string, now: number): boolean {
  return message.sender_id === currentUserId && message.kind === 'text' && !message.deleted_at && withinEditWindow(message.created_at, now);
}
