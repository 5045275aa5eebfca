import { newFrameId } from '../realtime/frameId';
import type { Session } from '../session/record';
import { localStore } from '../storage/local';
import type { Conversation } from './conversation';

/** Broadcast lists, kept on this device only: one text sent to each member's own conversation. */

export interface BroadcastList {
  id: string;
  name: string;
  members: string[];
}

export const broadcastKeyPrefix = 'tavu.broadcast.';
export const maxLists = 10;
const maxNameLength = 30;
const maxMembers = 50;
export const maxBroadcastText = 2_000;
export const broadcastGapMs = 400;

export function broadcastKey(userId: string): string {
  return broadcastKeyPrefix + userId;
}

export function readLists(userId: string): BroadcastList[] {
  let value: unknown;
  try {
    value = JSON.parse(localStore.get(broadcastKey(userId)) ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.filter((item): item is BroadcastList => {
    const r = item as Record<string, unknown> | null;
    return typeof r === 'object' && r !== null && typeof r['id'] === 'string' && typeof r['name'] === 'string' && Array.isArray(r['members']);
  });
}

function writeLists(userId: string, lists: BroadcastList[]): void {
  localStore.set(broadcastKey(userId), JSON.stringify(lists));
}

/** Adds a list; an empty name, no members or a full set of lists changes nothing. */
export function createList(userId: string, name: string, members: string[]): BroadcastList | null {
  const lists = readLists(userId);
  const trimmed = Array.from(name.trim()).slice(0, maxNameLength).join('');
  const unique = [...new Set(members)].slice(0, maxMembers);
  if (trimmed === '' || unique.length === 0 || lists.length >= maxLists) return null;
  const list = { id: newFrameId(), name: trimmed, members: unique };
  writeLists(userId, [...lists, list]);
  return list;
}

export function deleteList(userId: string, id: string): void {
  writeLists(
    userId,
    readLists(userId).filter((list) => list.id !== id),
  );
}

/** A member's conversation: the first direct one with them, else the first secret one. */
export function memberConversation(conversations: readonly Conversation[], member: string): Conversation | undefined {
  const withPeer = (type: string) => conversations.find((c) => c.type === type && c.peer?.id === member);
  return withPeer('direct') ?? withPeer('secret');
}

export interface BroadcastSender {
  conversations(): readonly Conversation[];
  sendKind(session: Session, kind: string, body: string, conversationId: string): Promise<void>;
  wait(ms: number): Promise<void>;
}

/** Sends the text to each member with a conversation, one after another; returns the result line, or null for no text. */
export async function sendBroadcast(sender: BroadcastSender, session: Session, list: BroadcastList, text: string): Promise<string | null> {
  const body = text.trim();
  if (body === '' || body.length > maxBroadcastText) return null;
  let sent = 0;
  let skipped = 0;
  for (const member of list.members) {
    const conversation = memberConversation(sender.conversations(), member);
    if (!conversation) {
      skipped += 1;
      continue;
    }
    if (sent > 0) await sender.wait(broadcastGapMs);
    await sender.sendKind(session, 'text', body, conversation.id);
    sent += 1;
  }
  const line = `${sent} kişiye gönderildi`;
  return skipped === 0 ? line : `${line}; sohbeti olmayan ${skipped} kişi atlandı (önce onlarla sohbet başlat)`;
}
