import type { Conversation } from '../messages/conversation';
import { timelineTexts } from './texts';

/** A conversation's member or peer, with the name fields the timeline reads. */
export interface NamedPerson {
  id: string;
  username?: string;
  display_name?: string;
  nickname?: string;
}

function text(record: Record<string, unknown>, field: string): string | undefined {
  const value = record[field];
  return typeof value === 'string' ? value : undefined;
}

function person(value: unknown): NamedPerson | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  const id = text(record, 'id');
  if (!id) return null;
  const named: NamedPerson = { id };
  for (const field of ['username', 'display_name', 'nickname'] as const) {
    const value = text(record, field);
    if (value !== undefined) named[field] = value;
  }
  return named;
}

/** The peer and the members as the service sent them; malformed entries are skipped. */
export function peopleOf(conversation: Conversation): NamedPerson[] {
  const members: unknown = conversation.members;
  const list = Array.isArray(members) ? members : [];
  return [conversation.peer, ...list].map(person).filter((p): p is NamedPerson => p !== null);
}

/** The name shown for a sender: nickname, display name, username, else "Üye". */
export function memberName(conversation: Conversation, userId: string): string {
  const found = peopleOf(conversation).find((p) => p.id === userId);
  const name = [found?.nickname, found?.display_name, found?.username].map((n) => n?.trim() ?? '').find((n) => n !== '');
  return name ?? timelineTexts.member;
}
