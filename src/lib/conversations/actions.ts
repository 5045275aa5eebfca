import { errorText } from '../api/errors';
import { type Relation, relationAfterRequest, relationOf } from '../people/userSearch';
import { type Conversation, isEndToEnd } from '../messages/conversation';
import { forgetHiddenMessages } from '../messages/hiddenMessages';
import { conversationOf } from '../messages/records';
import { withMessages } from '../messages/state';
import { showToast } from '../messages/toast';
import type { MessagingApi, MessagingStore } from '../messages/store';
import type { Session } from '../session/record';
import { defaultSecretOn } from '../privacy/settings';
import { type DraftTarget, draftSyncApplies } from './drafts';
import { hideChat } from './hiddenChats';
import { sortConversations } from './order';
import { conversationTexts, reportReason } from './texts';


export const chatThemes = ['default', 'ocean', 'forest', 'ember', 'night', 'dots', 'grid', 'aurora'] as const;
export type ChatTheme = (typeof chatThemes)[number];

/** The disappearing-timer choices, in seconds. */
export const disappearChoices = [0, 30, 3600, 86400, 604800] as const;

export type { Relation };

/** A person a chat can be started with, as searches and friend lists give them. */
export interface ChatPerson {
  id: string;
  username?: string;
  display_name?: string;
  identity_pubkey?: string;
  relation?: string;
}

/** The session an action runs for; it stops silently once the session scope moves on. */
interface Run {
  store: MessagingStore;
  session: Session;
  scope: number;
  api: MessagingApi;
}

function begin(store: MessagingStore): Run | null {
  const scope = store.currentScope();
  const session = store.activeSession(scope);
  return session ? { store, session, scope, api: store.deps.api(session) } : null;
}

const current = (run: Run) => run.store.isActive(run.scope, run.session);


function patch(store: MessagingStore, id: string, change: (c: Conversation) => Conversation, resort = false): void {
  store.update((s) => {
    const conversations = s.conversations.map((c) => (c.id === id ? change(c) : c));
    return { ...s, conversations: resort ? sortConversations(conversations) : conversations };
  });
}

/** Calls the service, then (still in the same session) applies the change; a failure changes nothing and is raised. */
async function callThenApply(store: MessagingStore, call: (run: Run) => Promise<unknown>, apply: (run: Run) => void): Promise<void> {
  const run = begin(store);
  if (!run) return;
  await call(run);
  if (current(run)) apply(run);
}

/** As `callThenApply`, with the failure shown as a toast instead of raised. */
async function callOrToast(store: MessagingStore, call: (run: Run) => Promise<unknown>, apply: (run: Run) => void, failure: (error: unknown) => string): Promise<void> {
  try {
    await callThenApply(store, call, apply);
  } catch (error) {
    showToast(store, failure(error));
  }
}

export function muteChat(store: MessagingStore, id: string, muted: boolean): Promise<void> {
  return callThenApply(
    store,
    (r) => r.api.setMuted({ conv: id }, { muted }),
    () => {
      patch(store, id, (c) => ({ ...c, muted }));
      showToast(store, muted ? conversationTexts.muted : conversationTexts.unmuted);
    },
  );
}

/** Archiving also unpins. */
export function archiveChat(store: MessagingStore, id: string, archived: boolean): Promise<void> {
  return callThenApply(
    store,
    (r) => r.api.setArchived({ conv: id }, { archived }),
    () => patch(store, id, (c) => (archived ? { ...c, archived, pinned: false, pinned_at: null } : { ...c, archived }), true),
  );
}

/** Pinning also unarchives; the pin time orders the pinned chats. */
export function pinChat(store: MessagingStore, id: string, pinned: boolean): Promise<void> {
  return callOrToast(
    store,
    (r) => r.api.setPinned({ conv: id }, { pinned }),
    () => {
      const pinnedAt = new Date(store.deps.now()).toISOString();
      patch(store, id, (c) => (pinned ? { ...c, pinned, pinned_at: pinnedAt, archived: false } : { ...c, pinned, pinned_at: null }), true);
    },
    (error) => errorText(error, conversationTexts.pinFailed),
  );
}

export function markUnread(store: MessagingStore, id: string): Promise<void> {
  return callThenApply(
    store,
    (r) => r.api.markUnread({ conv: id }),
    () => patch(store, id, (c) => ({ ...c, unread: Math.max(1, c.unread ?? 0) })),
  );
}

export function themeChat(store: MessagingStore, id: string, theme: ChatTheme): Promise<void> {
  if (!(chatThemes as readonly string[]).includes(theme)) return Promise.reject(new RangeError(`${conversationTexts.unknownTheme}: ${String(theme)}`));
  return callThenApply(
    store,
    (r) => r.api.setTheme({ conv: id }, { theme }),
    () => patch(store, id, (c) => ({ ...c, theme })),
  );
}

/** The conversation's messages leave this device: the plaintext history, the cache and the loaded list. */
function forgetMessages(run: Run, id: string): void {
  const userId = run.session.user.id;
  run.store.deps.history.deleteConversation(userId, id);
  forgetHiddenMessages(userId, id);
  void run.store.deps.caches?.messages.deleteConversation(userId, id).catch(() => undefined);
  run.store.update((s) => withMessages(s, id, []));
}

export function clearChat(store: MessagingStore, id: string): Promise<void> {
  return callThenApply(
    store,
    (r) => r.api.clearChat({ conv: id }),
    (r) => forgetMessages(r, id),
  );
}

/** Clears the chat, hides it on this device until a newer message comes, and closes it when open. */
export function deleteChat(store: MessagingStore, id: string): Promise<void> {
  return callThenApply(
    store,
    (r) => r.api.clearChat({ conv: id }),
    (r) => {
      forgetMessages(r, id);
      const conversation = store.conversation(id);
      if (conversation) hideChat(r.session.user.id, conversation);
      if (store.getState().openConversationId === id) store.setTyping(false, id);
      store.update((s) => {
        const conversations = s.conversations.filter((c) => c.id !== id);
        return s.openConversationId === id ? { ...s, conversations, openConversationId: null, replyTo: null, composer: '' } : { ...s, conversations };
      });
    },
  );
}

export function setDisappear(store: MessagingStore, id: string, seconds: number): Promise<void> {
  if (!Number.isSafeInteger(seconds) || seconds < 0) return Promise.reject(new RangeError(`${conversationTexts.badTimer}: ${seconds}`));
  return callThenApply(
    store,
    (r) => r.api.setDisappear({ conv: id }, { seconds }),
    (r) => {
      // Disappearing messages must not outlive their timer in the cache.
      if (seconds > 0) void store.deps.caches?.messages.deleteConversation(r.session.user.id, id).catch(() => undefined);
      patch(store, id, (c) => ({ ...c, disappear_sec: seconds }));
    },
  );
}

export function acceptRequest(store: MessagingStore, id: string): Promise<void> {
  return callOrToast(
    store,
    (r) => r.api.acceptRequest({ conv: id }),
    () => patch(store, id, (c) => ({ ...c, is_request: false })),
    () => conversationTexts.acceptFailed,
  );
}

export function report(store: MessagingStore, targetId: string, conversationId: string): Promise<void> {
  return callOrToast(
    store,
    (r) => r.api.report({ target_id: targetId, conversation_id: conversationId, reason: reportReason }),
    () => showToast(store, conversationTexts.reported),
    (error) => errorText(error, conversationTexts.reportFailed),
  );
}

/** Where the open conversation's draft goes. */
export function draftTarget(store: MessagingStore, conversationId: string): DraftTarget | null {
  const run = begin(store);
  const conversation = store.conversation(conversationId);
  if (!run || !conversation) return null;
  return { userId: run.session.user.id, conversation, put: (conv, body) => run.api.putDraft({ conv }, { body }) };
}

/** The composer changed: its text becomes the open conversation's draft shortly after the typing stops. */
export function composerChanged(store: MessagingStore, text: string): void {
  const open = store.getState().openConversationId;
  const target = open === null ? null : draftTarget(store, open);
  if (target) store.drafts.schedule(target, text);
}

/** Leaves the open conversation: its typing goes off and its composer text is kept as its draft at once. */
function leaveOpen(store: MessagingStore): void {
  const { openConversationId: open, composer } = store.getState();
  const target = open === null ? null : draftTarget(store, open);
  if (open !== null) store.setTyping(false, open);
  // Saving the composer replaces the scheduled save of the same text.
  if (target) store.drafts.save(target, composer);
  else store.drafts.flush();
}

/** The first, local steps of opening: the previous draft kept, this one's draft in the composer, counters read. */
export function enterConversation(store: MessagingStore, id: string): void {
  leaveOpen(store);
  const session = store.activeSession(store.currentScope());
  const conversation = store.conversation(id);
  const draft = session && conversation ? store.drafts.read(session.user.id, conversation) : '';
  store.update((s) => ({
    ...s,
    openConversationId: id,
    composer: draft,
    replyTo: null,
    conversations: s.conversations.map((c) => (c.id === id ? { ...c, unread: 0, unread_mentions: 0 } : c)),
  }));
}

/** The service's copy of the conversation merged into the list entry; failures leave the entry as it is. */
export async function refreshConversation(store: MessagingStore, id: string): Promise<void> {
  const run = begin(store);
  if (!run) return;
  let fresh: Conversation | null;
  try {
    fresh = conversationOf(await run.api.conversation({ conv: id }));
  } catch {
    return;
  }
  if (!fresh || fresh.id !== id || !current(run)) return;
  patch(store, id, (c) => ({ ...c, ...fresh, unread: 0, unread_mentions: 0 }));
}

export function backToList(store: MessagingStore): void {
  leaveOpen(store);
  store.update((s) => ({ ...s, openConversationId: null, replyTo: null, composer: '' }));
}

/** Puts a conversation the service answered into the list, in place or in front. */
function placeConversation(store: MessagingStore, conversation: Conversation): void {
  store.update((s) => {
    const known = s.conversations.some((c) => c.id === conversation.id);
    const conversations = known ? s.conversations.map((c) => (c.id === conversation.id ? { ...c, ...conversation } : c)) : [conversation, ...s.conversations];
    return { ...s, conversations };
  });
}

function answeredConversation(answer: unknown): Conversation {
  const conversation = conversationOf(answer);
  if (!conversation) throw new Error(conversationTexts.noConversation);
  return conversation;
}

/** Secret when this person already has a secret chat with us, else direct when a direct one exists, else the preference. */
export function chooseSecret(conversations: readonly Conversation[], person: ChatPerson): boolean {
  const withPeer = conversations.filter((c) => c.peer?.id === person.id);
  if (withPeer.some((c) => c.type === 'secret')) return true;
  if (withPeer.some((c) => c.type === 'direct')) return false;
  return defaultSecretOn() && !!person.identity_pubkey;
}

/** A friend request unless we are friends; the relation after it (failures leave it as it was). */
async function befriend(run: Run, person: ChatPerson): Promise<Relation> {
  const relation = relationOf(person);
  if (relation === 'friend') return relation;
  try {
    return relationAfterRequest((await run.api.sendFriendRequest({ user_id: person.id }) as { relation?: unknown } | null)?.relation);
  } catch {
    return relation;
  }
}

/**
 * Opens (creating when needed) the one-to-one chat with a person, and opens it. Resolves to the
 * person's relation after the friend request, for the caller's search results.
 */
export async function startChat(store: MessagingStore, person: ChatPerson, secret?: boolean): Promise<Relation | null> {
  const run = begin(store);
  if (!run) return null;
  const wantSecret = secret ?? chooseSecret(store.getState().conversations, person);
  const relation = await befriend(run, person);
  const conversation = answeredConversation(await run.api.openDirect({ user_id: person.id, secret: wantSecret }));
  if (!current(run)) return relation;
  if (isEndToEnd(conversation) && conversation.peer) await store.preparePairwise(conversation).catch(() => undefined);
  if (!current(run)) return relation;
  placeConversation(store, conversation);
  await store.open(conversation.id);
  return relation;
}

export async function openSaved(store: MessagingStore): Promise<void> {
  const run = begin(store);
  if (!run) return;
  const conversation = answeredConversation(await run.api.savedConversation());
  if (!current(run)) return;
  if (!store.conversation(conversation.id)) placeConversation(store, conversation);
  await store.open(conversation.id);
}

/** The service's drafts, kept on this device; the open conversation's goes into an empty composer. */
export async function loadDrafts(store: MessagingStore): Promise<void> {
  const run = begin(store);
  if (!run) return;
  let answer: unknown;
  try {
    answer = await run.api.drafts();
  } catch {
    return;
  }
  const list = (answer as { drafts?: unknown } | null)?.drafts;
  if (!Array.isArray(list) || !current(run)) return;
  for (const item of list as { conversation_id?: unknown; body?: unknown }[]) {
    if (typeof item?.conversation_id !== 'string' || typeof item.body !== 'string') continue;
    const conversation = store.conversation(item.conversation_id);
    if (!conversation || !draftSyncApplies(conversation)) continue;
    store.drafts.storeLocally(run.session.user.id, conversation.id, item.body);
    const body = item.body;
    store.update((s) => (s.openConversationId === conversation.id && s.composer.trim() === '' ? { ...s, composer: body } : s));
  }
}
