import { type Conversation, isEndToEnd } from '../messages/conversation';
import { localStore } from '../storage/local';

export const draftSaveDelayMs = 600;
export const maxDraftLength = 4096;

const draftKey = (userId: string, conversationId: string) => `tavu.draft.${userId}.${conversationId}`;
const draftSyncKey = 'tavu.pref.draftSync';

/** The first 4 096 characters (code points, as the service counts them). */
export function cutDraft(text: string): string {
  const points = Array.from(text);
  return points.length > maxDraftLength ? points.slice(0, maxDraftLength).join('') : text;
}

/** Drafts go to the service unless the user turned it off or the conversation is end-to-end encrypted. */
export function draftSyncApplies(conversation: Conversation): boolean {
  return localStore.get(draftSyncKey) !== '0' && !isEndToEnd(conversation);
}

/** Where one conversation's draft goes: this user's storage and, when sync applies, the service. */
export interface DraftTarget {
  userId: string;
  conversation: Conversation;
  put(conversationId: string, body: string): Promise<unknown>;
}

/**
 * Composer drafts: a memory map for every conversation (encrypted ones keep theirs only there, so
 * they last until a restart), local storage for the others, and the service when sync applies.
 */
export class Drafts {
  private readonly memory = new Map<string, string>();
  private pending: { target: DraftTarget; text: string } | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  read(userId: string, conversation: Conversation): string {
    const kept = this.memory.get(conversation.id);
    if (kept !== undefined) return kept;
    if (isEndToEnd(conversation)) return '';
    return localStore.get(draftKey(userId, conversation.id)) ?? '';
  }

  /** Saves 600 ms after the last change. */
  schedule(target: DraftTarget, text: string): void {
    this.cancel();
    this.pending = { target, text };
    this.timer = setTimeout(() => this.flush(), draftSaveDelayMs);
  }

  /** Saves a scheduled change now. */
  flush(): void {
    const pending = this.pending;
    this.cancel();
    if (pending) this.save(pending.target, pending.text);
  }

  save(target: DraftTarget, text: string): void {
    const { conversation, userId } = target;
    if (this.pending?.target.conversation.id === conversation.id) this.cancel();
    const blank = text.trim() === '';
    if (blank) this.memory.delete(conversation.id);
    else this.memory.set(conversation.id, text);
    if (!isEndToEnd(conversation)) this.storeLocally(userId, conversation.id, blank ? '' : text);
    if (draftSyncApplies(conversation)) void target.put(conversation.id, cutDraft(blank ? '' : text)).catch(() => undefined);
  }

  /** A draft from the service, kept on this device. */
  storeLocally(userId: string, conversationId: string, text: string): void {
    if (text.trim() === '') localStore.remove(draftKey(userId, conversationId));
    else localStore.set(draftKey(userId, conversationId), cutDraft(text));
  }

  /** The session ended: nothing pending, nothing kept in memory. */
  reset(): void {
    this.cancel();
    this.memory.clear();
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.pending = null;
  }
}
