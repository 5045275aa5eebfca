import { localStore, readJson } from '../storage/local';
import type { Message } from './message';

/**
 * Messages deleted for this user only, per conversation, kept on this device so they stay gone
 * after a reload. Each entry keeps the message's service time, which tells whether the preview the
 * service gives for a conversation is of a hidden message.
 */
export interface HiddenEntry {
  id: string;
  at: string;
}

type HiddenRecord = Record<string, HiddenEntry[]>;

/** Per conversation; the oldest go first. A local secret history keeps no more, so nothing older is readable anyway. */
export const maxHiddenPerConversation = 2_000;

const hiddenKey = (userId: string) => `tavu.hiddenMessages.v1.${userId}`;

function isEntry(value: unknown): value is HiddenEntry {
  const entry = value as Record<string, unknown> | null;
  return typeof entry === 'object' && entry !== null && typeof entry['id'] === 'string' && entry['id'] !== '' && typeof entry['at'] === 'string';
}

export function readHiddenMessages(userId: string): HiddenRecord {
  const stored = readJson(hiddenKey(userId));
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return {};
  const record: HiddenRecord = {};
  for (const [conversationId, entries] of Object.entries(stored)) {
    if (Array.isArray(entries)) record[conversationId] = entries.filter(isEntry);
  }
  return record;
}

function writeHiddenMessages(userId: string, record: HiddenRecord): void {
  const kept = Object.entries(record).filter(([, entries]) => entries.length > 0);
  if (kept.length === 0) localStore.remove(hiddenKey(userId));
  else localStore.set(hiddenKey(userId), JSON.stringify(Object.fromEntries(kept)));
}

/** Every hidden message id of the user. */
export function hiddenIds(record: HiddenRecord): Set<string> {
  return new Set(Object.values(record).flatMap((entries) => entries.map((e) => e.id)));
}

/** Records a message as deleted for this user. */
export function hideMessage(userId: string, message: Pick<Message, 'id' | 'conversation_id' | 'created_at'>): void {
  const record = readHiddenMessages(userId);
  const entries = (record[message.conversation_id] ?? []).filter((e) => e.id !== message.id);
  entries.push({ id: message.id, at: message.created_at });
  record[message.conversation_id] = entries.slice(-maxHiddenPerConversation);
  writeHiddenMessages(userId, record);
}

/** A cleared or deleted conversation has nothing left to hide. */
export function forgetHiddenMessages(userId: string, conversationId: string): void {
  const record = readHiddenMessages(userId);
  if (!(conversationId in record)) return;
  delete record[conversationId];
  writeHiddenMessages(userId, record);
}

/** True when `at` is the time of a message of the conversation that is hidden. */
export function isHiddenTime(record: HiddenRecord, conversationId: string, at: string | null | undefined): boolean {
  return !!at && (record[conversationId] ?? []).some((e) => e.at === at);
}
