import { ApiError, errorText } from '../api/errors';
import { draftTarget } from '../conversations/actions';
import type { Frame } from '../realtime/frame';
import { payloadOf } from '../realtime/frame';
import { newFrameId } from '../realtime/frameId';
import type { Session } from '../session/record';
import { canRetry } from './canRetry';
import { type Conversation, isEndToEnd, sortConversations } from './conversation';
import type { Encrypted } from './encrypt';
import { isMetaKind, type Message, pendingSeq, upsertMessage } from './message';
import { outboxClearFailed, outboxMarkFailed, outboxRemove } from './outbox';
import { failSend } from './ownSends';
import { parseMessage } from './records';
import { putRetryFrame } from './retryTable';
import { sendFailureText } from './sendError';
import { notice, withMessages } from './state';
import type { MessagingStore } from './store';
import { messagingTexts } from './texts';

/** REST answers that refuse a send for good; anything else leaves it waiting in the outbox. */
export const refusedStatuses: ReadonlySet<number> = new Set([400, 403, 404, 409, 413, 415, 422]);

const noticeSeconds = 6;
const noConnectionSeconds = 5;
const noSecretKinds = new Set(['poll', 'event', 'view_once']);

function showNotice(store: MessagingStore, text: string, seconds: number): void {
  const now = store.deps.now();
  store.update((s) => ({ ...s, flood: notice(text, seconds, now) }));
}

interface Prepared {
  conversation: Conversation;
  kind: string;
  text: string;
  replyTo: string | null;
}

function pendingMessage(session: Session, clientId: string, p: Prepared, encrypted: Encrypted, now: number): Message {
  const message: Message = {
    id: clientId,
    client_id: clientId,
    conversation_id: p.conversation.id,
    sender_id: session.user.id,
    sender_device_id: session.device_id,
    seq: pendingSeq,
    kind: p.kind,
    body: p.text,
    created_at: new Date(now).toISOString(),
    status: 'pending',
  };
  if (encrypted.ciphertext) message.ciphertext = encrypted.ciphertext;
  if (encrypted.ratchet_header) message.ratchet_header = encrypted.ratchet_header;
  if (p.replyTo) message.reply_to = p.replyTo;
  return message;
}

function sendFrameOf(message: Message, encrypted: Encrypted): Frame {
  return {
    v: 1,
    type: 'msg.send',
    id: message.client_id!,
    payload: {
      conversation_id: message.conversation_id,
      kind: message.kind,
      body: encrypted.body,
      ciphertext: encrypted.ciphertext ?? '',
      reply_to: message.reply_to ?? '',
      ratchet_header: encrypted.ratchet_header ?? '',
    },
  };
}

/**
 * Encrypts, shows the message as pending, keeps the plaintext of an encrypted send, and dispatches.
 * `typed` marks the composer's text send, which may clear the composer and moves the preview.
 */
async function sendPrepared(store: MessagingStore, session: Session, scope: number, p: Prepared, typed: boolean): Promise<void> {
  const clientId = newFrameId();
  let encrypted: Encrypted;
  try {
    encrypted = await store.encryptForConversation(p.text, p.conversation);
  } catch (error) {
    if (store.isActive(scope, session)) showNotice(store, sendFailureText(error, messagingTexts.encryptFailed), noticeSeconds);
    return;
  }
  if (!store.isActive(scope, session)) return;
  const message = pendingMessage(session, clientId, p, encrypted, store.deps.now());
  const e2e = isEndToEnd(p.conversation);
  let composerCleared = false;
  store.update((s) => {
    let next = withMessages(s, p.conversation.id, upsertMessage(s.messages[p.conversation.id] ?? [], message));
    if (typed && s.openConversationId === p.conversation.id && s.composer.trim() === p.text && s.replyTo === p.replyTo) {
      next = { ...next, composer: '', replyTo: null };
      composerCleared = true;
    } else if (!typed && p.replyTo !== null && s.openConversationId === p.conversation.id) {
      next = { ...next, replyTo: null };
    }
    if (!typed) return next;
    const preview = e2e ? messagingTexts.secretPreview : p.text;
    const conversations = next.conversations.map((c) => (c.id === p.conversation.id ? { ...c, last_message_preview: preview, last_message_at: message.created_at } : c));
    return { ...next, conversations: sortConversations(conversations) };
  });
  if (composerCleared) clearDraft(store, p.conversation.id);
  if (e2e && !(await keepPlaintext(store, session, scope, message))) return;
  await dispatchFrame(store, session, sendFrameOf(message, encrypted), scope);
}

/** The sent text leaves the composer, so it must not come back as the conversation's draft. */
function clearDraft(store: MessagingStore, conversationId: string): void {
  store.setTyping(false, conversationId);
  const target = draftTarget(store, conversationId);
  // Saving the empty text also drops a save of the sent text still scheduled.
  if (target) store.drafts.save(target, '');
}

/** The plaintext of an encrypted send goes to the local history before anything leaves the device. */
async function keepPlaintext(store: MessagingStore, session: Session, scope: number, message: Message): Promise<boolean> {
  const { history } = store.deps;
  const lookup = { clientId: message.client_id!, senderId: session.user.id };
  let failure: unknown = null;
  try {
    history.upsert(session.user.id, message.conversation_id, { ...lookup, kind: message.kind, body: message.body, createdAt: message.created_at });
    if (!(await store.deps.commitHistory())) failure = new Error(messagingTexts.historyFailed);
  } catch (error) {
    failure = error;
  }
  if (failure !== null || !store.isActive(scope, session)) {
    history.remove(session.user.id, message.conversation_id, lookup);
    if (failure === null) return false;
    store.update((s) => withMessages(s, message.conversation_id, (s.messages[message.conversation_id] ?? []).filter((m) => m.id !== message.id)));
    showNotice(store, errorText(failure, messagingTexts.historyFailed), noticeSeconds);
    return false;
  }
  return true;
}

const inFlight = new WeakMap<MessagingStore, Set<string>>();

/** Sends the composer's text to the open conversation; a second press while the first is prepared does nothing. */
export async function send(store: MessagingStore, session: Session): Promise<void> {
  const scope = store.currentScope();
  const s = store.getState();
  const conversation = s.openConversationId === null ? undefined : store.conversation(s.openConversationId);
  const text = s.composer.trim();
  if (!conversation || text === '' || !store.isActive(scope, session)) return;
  const key = `${session.user.id}:${session.device_id}:${conversation.id}`;
  const guard = inFlight.get(store) ?? new Set<string>();
  inFlight.set(store, guard);
  if (guard.has(key)) return;
  guard.add(key);
  try {
    await sendPrepared(store, session, scope, { conversation, kind: 'text', text, replyTo: s.replyTo }, true);
  } finally {
    guard.delete(key);
  }
}

/** Forgets the sends being prepared, when the session ends. */
export function clearInFlight(store: MessagingStore): void {
  inFlight.delete(store);
}

/** Sends any other kind: meta messages, cards, forwards, broadcasts. */
export async function sendKind(store: MessagingStore, session: Session, kind: string, body: string, conversationId?: string): Promise<void> {
  const scope = store.currentScope();
  const s = store.getState();
  const id = conversationId ?? s.openConversationId;
  const conversation = id === null ? undefined : store.conversation(id);
  if (!conversation || body === '' || !store.isActive(scope, session)) return;
  if (isEndToEnd(conversation) && noSecretKinds.has(kind)) return showNotice(store, messagingTexts.noSecretCards, noticeSeconds);
  const replyTo = s.openConversationId === conversation.id && !isMetaKind(kind) ? s.replyTo : null;
  await sendPrepared(store, session, scope, { conversation, kind, text: body, replyTo }, false);
}

/** Hands a send frame to the socket, or to the service's REST endpoint when the socket cannot take it. */
export async function dispatchFrame(store: MessagingStore, session: Session, frame: Frame, scope = store.currentScope()): Promise<void> {
  if (!store.isActive(scope, session)) return;
  store.update((s) => ({ ...s, retryFrames: putRetryFrame(s.retryFrames, frame) }));
  if (store.sendFrame(frame)) return;
  const p = payloadOf(frame);
  const conversationId = typeof p['conversation_id'] === 'string' ? p['conversation_id'] : '';
  if (conversationId === '' || !frame.id) return showNotice(store, messagingTexts.noConnection, noConnectionSeconds);
  const text = (name: string) => (typeof p[name] === 'string' ? p[name] : '');
  const body = { client_id: frame.id, kind: text('kind') || 'text', body: text('body'), ciphertext: text('ciphertext'), reply_to: text('reply_to'), ratchet_header: text('ratchet_header') };
  let answer: unknown;
  try {
    answer = await store.deps.api(session).postMessage({ conv: conversationId }, body);
  } catch (error) {
    if (!store.isActive(scope, session)) return;
    // Anything but a refusal leaves the message waiting in the outbox for the socket, and the socket
    // being down is what the offline banner says: a second banner would only repeat it.
    if (!(error instanceof ApiError && refusedStatuses.has(error.status))) return;
    outboxMarkFailed(session.user.id, frame.id);
    store.update((s) => failSend(s, frame.id!, session.user.id));
    return showNotice(store, errorText(error, messagingTexts.sendFailed), noticeSeconds);
  }
  if (!store.isActive(scope, session)) return;
  outboxRemove(session.user.id, frame.id);
  const stored = parseMessage((answer as { message?: unknown } | null)?.message);
  const ok: Frame = {
    v: 1,
    type: 'msg.ok',
    id: frame.id,
    payload: stored ? { message_id: stored.id, conversation_id: stored.conversation_id, seq: stored.seq, created_at: stored.created_at } : { conversation_id: conversationId },
  };
  await store.handleFrame(session, ok, scope);
}

/** Sends a failed message again, the identical frame: same client id, same ciphertext. */
export async function retryMessage(store: MessagingStore, session: Session, conversationId: string, clientId: string): Promise<void> {
  const scope = store.currentScope();
  if (!store.isActive(scope, session) || !store.conversation(conversationId)) return;
  const s = store.getState();
  const message = s.messages[conversationId]?.find((m) => m.client_id === clientId && m.sender_id === session.user.id);
  if (!message || !canRetry(message, session.user.id, s.retryFrames, store.deps.now())) return;
  const frame = s.retryFrames.get(clientId)!;
  outboxClearFailed(session.user.id, clientId);
  // Failed back to pending is the one backward step, and only the user takes it.
  store.update((st) => withMessages(st, conversationId, (st.messages[conversationId] ?? []).map((m) => (m === message ? { ...m, status: 'pending' as const } : m))));
  await dispatchFrame(store, session, frame, scope);
}
