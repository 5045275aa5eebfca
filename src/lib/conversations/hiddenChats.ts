import type { Conversation } from '../messages/conversation';
import { localStore, readJson } from '../storage/local';

/**
 * A deleted conversation: the service time of its newest message when it was hidden ("" when it
 * had none), or true as older versions wrote it, which only a live message brings back.
 */
type HiddenEntry = string | true;

const hiddenKey = (userId: string) => `tavu.hiddenChats.${userId}`;

function readHidden(userId: string): Map<string, HiddenEntry> {
  const map = readJson(hiddenKey(userId));
  if (typeof map !== 'object' || map === null || Array.isArray(map)) return new Map();
  return new Map(Object.entries(map).filter((e): e is [string, HiddenEntry] => e[1] === true || typeof e[1] === 'string'));
}

function writeHidden(userId: string, map: ReadonlyMap<string, HiddenEntry>): void {
  localStore.set(hiddenKey(userId), JSON.stringify(Object.fromEntries(map)));
}

function later(a: string, b: string): boolean {
  const ta = Date.parse(a);
  const tb = Date.parse(b);
  return Number.isNaN(ta) || Number.isNaN(tb) ? a > b : ta > tb;
}

/** The service's own time is kept, not this device's clock, so a skewed clock neither hides nor shows too much. */
function hiddenStill(entry: HiddenEntry, conversation: Conversation): boolean {
  if (entry === true) return true;
  const last = conversation.last_message_at;
  return !last || !later(last, entry);
}

export function hideChat(userId: string, conversation: Conversation): void {
  const map = readHidden(userId);
  map.set(conversation.id, conversation.last_message_at ?? '');
  writeHidden(userId, map);
}

/** A message arrived: the conversation is listed again. */
export function unhideChat(userId: string, conversationId: string): void {
  const map = readHidden(userId);
  if (!map.delete(conversationId)) return;
  writeHidden(userId, map);
}

/** The list without hidden chats; a hidden chat with a newer message than when it was hidden returns for good. */
export function withoutHiddenChats(userId: string, list: readonly Conversation[]): Conversation[] {
  const map = readHidden(userId);
  if (map.size === 0) return [...list];
  let returned = false;
  const shown = list.filter((c) => {
    const entry = map.get(c.id);
    if (entry === undefined) return true;
    if (hiddenStill(entry, c)) return false;
    map.delete(c.id);
    returned = true;
    return true;
  });
  if (returned) writeHidden(userId, map);
  return shown;
}
