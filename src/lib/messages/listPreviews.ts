import { type Conversation, isEndToEnd } from './conversation';
import { expiryOf } from './expiry';
import { type HiddenEntry, isHiddenTime } from './hiddenMessages';
import { isMetaKind, type Message } from './message';
import { encryptedPreview, previewText } from './preview';
import type { HistoryEntry, SecretHistory } from './secretHistory';
import type { MessagingState } from './state';

/** The newest message a timeline shows (meta kinds are never shown), or undefined. */
function newestShown(list: readonly Message[]): Message | undefined {
  for (let i = list.length - 1; i >= 0; i--) if (!isMetaKind(list[i]!.kind)) return list[i];
  return undefined;
}

/** The row's preview line and time for a message, by the preview rules ("Şifreli mesaj" for an encrypted chat). */
function summaryOf(message: Pick<Message, 'kind' | 'body' | 'created_at' | 'deleted_at'>, conversation: Conversation): Pick<Conversation, 'last_message_preview' | 'last_message_at'> {
  return {
    last_message_preview: previewText(message.kind, message.body, { deleted: !!message.deleted_at, secret: isEndToEnd(conversation) }),
    last_message_at: message.created_at,
  };
}

function withoutPreview(conversation: Conversation): Conversation {
  const { last_message_preview: _gone, ...rest } = conversation;
  return rest;
}

function timerBound(conversation: Conversation): number | null {
  const seconds = Number(conversation.disappear_sec);
  const last = Date.parse(conversation.last_message_at ?? '');
  return seconds > 0 && Number.isFinite(last) ? last + seconds * 1000 : null;
}

export interface PreviewDeps {
  userId: string;
  history: SecretHistory;
  now(): number;
  /** The hidden messages as stored, with their times. */
  hidden(): Record<string, HiddenEntry[]>;
  state(): MessagingState;
  update(change: (state: MessagingState) => MessagingState): void;
  /** The conversation record as the service has it now, or null when it cannot be had. */
  refetch(conversationId: string): Promise<Conversation | null>;
  /** Loads the newest page of a conversation into its list. */
  loadNewest(conversationId: string): Promise<void>;
  current(): boolean;
}

/**
 * Keeps each row's preview on the newest message this device can show: the service's for cloud
 * chats; for end-to-end encrypted chats, which the service cannot summarise, what the local secret
 * history and the service's time of the last message tell. A preview whose message disappears or
 * is deleted for this user moves to the message before it.
 */
export class ListPreviews {
  /** Previews no loaded message stands behind, with the time their message disappears. */
  private readonly expiring = new Map<string, number>();

  constructor(private readonly deps: PreviewDeps) {}

  reset(): void {
    this.expiring.clear();
  }

  /** The soonest time a preview no loaded message stands behind must be looked at again, or null. */
  soonest(): number | null {
    let soonest: number | null = null;
    for (const at of this.expiring.values()) if (soonest === null || at < soonest) soonest = at;
    return soonest;
  }

  /** After the list arrived: previews the service could not give, and those of hidden messages. */
  afterLoad(): void {
    const hidden = this.deps.hidden();
    const now = this.deps.now();
    const loaded = this.deps.state().messages;
    const stale: string[] = [];
    const fixed = new Map<Conversation, Conversation>();
    for (const c of this.deps.state().conversations) {
      this.expiring.delete(c.id);
      if (isHiddenTime(hidden, c.id, c.last_message_at)) {
        stale.push(c.id);
        continue;
      }
      const bound = timerBound(c);
      if (!isEndToEnd(c) || c.last_message_preview) {
        if (bound !== null && bound > now && !loaded[c.id]?.length) this.expiring.set(c.id, bound);
        continue;
      }
      const fill = this.encryptedEvidence(c, hidden, now);
      if (fill) fixed.set(c, fill);
    }
    if (fixed.size > 0) this.deps.update((s) => ({ ...s, conversations: s.conversations.map((c) => fixed.get(c) ?? c) }));
    for (const id of stale) void this.restate(id, true);
  }

  /**
   * Messages left the lists (`before` held them). Where one of them was the newest shown, the row
   * moves to the message before it.
   */
  removed(before: Readonly<Record<string, Message[]>>): void {
    const after = this.deps.state().messages;
    for (const [id, list] of Object.entries(before)) {
      const newest = newestShown(list);
      const still = after[id] ?? [];
      if (newest && list !== still && !still.includes(newest)) void this.restate(id, false);
    }
  }

  /** A conversation was opened and its record read again: a preview the service made of a hidden message moves on. */
  opened(conversationId: string): void {
    const c = this.deps.state().conversations.find((x) => x.id === conversationId);
    if (c && isHiddenTime(this.deps.hidden(), conversationId, c.last_message_at)) void this.restate(conversationId, false);
  }

  /** Previews whose message disappeared by `now`. */
  expire(now: number): void {
    for (const [id, at] of [...this.expiring]) {
      if (at > now) continue;
      this.expiring.delete(id);
      void this.restate(id, false);
    }
  }

  /** The preview of an encrypted chat the service gave none for; null when there is nothing to show. */
  private encryptedEvidence(c: Conversation, hidden: Record<string, HiddenEntry[]>, now: number): Conversation | null {
    const bound = timerBound(c);
    // Without a timer the service's time of the last message is enough: nothing to read.
    if (c.last_message_at && bound === null) return { ...c, last_message_preview: encryptedPreview };
    const entry = this.newestInHistory(c.id, hidden);
    if (entry) return this.fromHistory(c, entry);
    // A device that has not opened the chat yet holds no plaintext; the service's time still tells.
    if (bound !== null && bound > now) {
      this.expiring.set(c.id, bound);
      return { ...c, last_message_preview: encryptedPreview };
    }
    return null;
  }

  private newestInHistory(conversationId: string, hidden: Record<string, HiddenEntry[]>): HistoryEntry | null {
    const gone = new Set((hidden[conversationId] ?? []).map((e) => e.id));
    const shown = (e: HistoryEntry) => !isMetaKind(e.kind ?? 'text') && !(e.messageId && gone.has(e.messageId)) && !(e.clientId && gone.has(e.clientId));
    return this.deps.history.newest(this.deps.userId, conversationId, shown);
  }

  private fromHistory(c: Conversation, entry: HistoryEntry): Conversation {
    const expires = entry.expiresAt ? expiryOf({ expires_at: entry.expiresAt }) : null;
    if (expires !== null) this.expiring.set(c.id, expires);
    return { ...c, ...summaryOf({ kind: entry.kind ?? 'text', body: entry.body, created_at: entry.createdAt }, c) };
  }

  /**
   * Works out a row's preview again: the newest loaded message, else (encrypted chats) the local
   * history, else (cloud chats) the service's record, unless that too names a hidden message.
   * `fetchPage` first loads the newest page, for a list that may not hold the newest messages.
   */
  private async restate(conversationId: string, fetchPage: boolean): Promise<void> {
    if (fetchPage) await this.deps.loadNewest(conversationId);
    if (!this.deps.current()) return;
    const c = this.deps.state().conversations.find((x) => x.id === conversationId);
    if (!c) return;
    const newest = newestShown(this.deps.state().messages[conversationId] ?? []);
    if (newest) return this.put(conversationId, (x) => ({ ...x, ...summaryOf(newest, x) }));
    const hidden = this.deps.hidden();
    if (isEndToEnd(c)) {
      const entry = this.newestInHistory(conversationId, hidden);
      return this.put(conversationId, (x) => (entry ? this.fromHistory(x, entry) : withoutPreview(x)));
    }
    const fresh = await this.deps.refetch(conversationId);
    if (!this.deps.current()) return;
    const usable = fresh?.last_message_preview && !isHiddenTime(hidden, conversationId, fresh.last_message_at);
    this.put(conversationId, (x) => (usable ? { ...x, last_message_preview: fresh.last_message_preview!, last_message_at: fresh.last_message_at ?? null } : withoutPreview(x)));
  }

  private put(conversationId: string, change: (c: Conversation) => Conversation): void {
    this.deps.update((s) => ({ ...s, conversations: s.conversations.map((c) => (c.id === conversationId ? change(c) : c)) }));
  }
}
