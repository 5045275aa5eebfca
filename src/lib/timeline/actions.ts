import { canEdit } from '../messages/editing';
import { foldTimeline } from '../messages/fold';
import { isPending, type Message } from '../messages/message';
import { editBody, pinBody, reactionBody } from '../messages/metaBodies';
import { showToast } from '../messages/toast';
import type { MessagingStore } from '../messages/store';
import { newFrameId } from '../realtime/frameId';
import type { Session } from '../session/record';
import { canCopy, canForward } from './menu';
import { timelineTexts } from './texts';

/** The message being edited; the view holds it while the composer is in edit mode. */
export interface EditTarget {
  conversationId: string;
  messageId: string;
}

/** Where copied text goes; the page's clipboard in the app, a fake in tests. */
export interface Clipboard {
  writeText(text: string): Promise<void>;
}

function folded(store: MessagingStore, conversationId: string) {
  return foldTimeline(store.getState().messages[conversationId] ?? []);
}

/** Sets the chosen reaction, or takes it back when it is already the user's reaction. */
export async function react(store: MessagingStore, session: Session, message: Message, emoji: string): Promise<void> {
  if (isPending(message)) return;
  const current = folded(store, message.conversation_id).reactions.get(message.id)?.get(session.user.id);
  await store.sendKind(session, 'reaction', reactionBody(message.id, current === emoji ? '' : emoji), message.conversation_id);
}

/** Pins a message that is not in the pinned list, else unpins it. Every member may pin. */
export async function togglePin(store: MessagingStore, session: Session, message: Message): Promise<void> {
  if (isPending(message)) return;
  const pinned = folded(store, message.conversation_id).pinned.includes(message.id);
  await store.sendKind(session, 'pin', pinBody(message.id, !pinned), message.conversation_id);
}

/** Puts the message's current body into the composer; null when the message cannot be edited. */
export function startEdit(store: MessagingStore, session: Session, message: Message): EditTarget | null {
  const current = folded(store, message.conversation_id).visible.find((m) => m.id === message.id);
  if (!current || isPending(current) || !canEdit(current, session.user.id, store.deps.now())) return null;
  store.update((s) => ({ ...s, composer: current.body }));
  return { conversationId: current.conversation_id, messageId: current.id };
}

/**
 * Sends the composer's trimmed text as the message's new body when it is non-empty and differs from
 * the current body; in every case the composer is cleared (the view leaves edit mode). An edit the
 * window no longer allows would be ignored by every client, so it is not sent.
 */
export async function sendEdit(store: MessagingStore, session: Session, target: EditTarget): Promise<void> {
  const text = store.getState().composer.trim();
  store.setComposer('');
  const current = folded(store, target.conversationId).visible.find((m) => m.id === target.messageId);
  if (!current || text === '' || text === current.body || !canEdit(current, session.user.id, store.deps.now())) return;
  await store.sendKind(session, 'edit', editBody(current.id, text), target.conversationId);
}

/**
 * Sends a copy of the message to another (non-archived) conversation: a text with the forwarded
 * mark, any other kind unchanged. The toast shows only when the copy was actually sent.
 */
export async function forward(store: MessagingStore, session: Session, message: Message, conversationId: string): Promise<boolean> {
  const source = store.conversation(message.conversation_id);
  const target = store.conversation(conversationId);
  if (!source || !target || target.archived === true || !canForward(message, source)) return false;
  const body = message.kind === 'text' ? `${timelineTexts.forwardedPrefix}\n${message.body}` : message.body;
  const before = new Set((store.getState().messages[conversationId] ?? []).map((m) => m.id));
  await store.sendKind(session, message.kind, body, conversationId);
  const sent = (store.getState().messages[conversationId] ?? []).some((m) => !before.has(m.id) && m.sender_id === session.user.id);
  if (sent) showToast(store, timelineTexts.forwarded);
  return sent;
}

function forgetPlaintext(store: MessagingStore, session: Session, message: Message): void {
  store.deps.history.remove(session.user.id, message.conversation_id, {
    messageId: message.id,
    ...(message.client_id ? { clientId: message.client_id } : {}),
    senderId: message.sender_id,
    kind: message.kind,
  });
}

/**
 * Asks the service to delete an own message for everyone. Only over the open connection; the local
 * plaintext goes only once the request is out, so a refused attempt loses nothing. False when it
 * could not be sent.
 */
export function deleteForEveryone(store: MessagingStore, session: Session, message: Message): boolean {
  if (isPending(message) || message.sender_id !== session.user.id || message.deleted_at) return false;
  if (!store.getState().connected) return false;
  const sent = store.sendFrame({ v: 1, type: 'msg.delete', id: newFrameId(), payload: { conversation_id: message.conversation_id, message_id: message.id } });
  if (sent) forgetPlaintext(store, session, message);
  return sent;
}

/** Deletes the message on this device for good: its local plaintext, its cached copy and its place in the list. */
export function deleteForMe(store: MessagingStore, session: Session, message: Message): void {
  forgetPlaintext(store, session, message);
  store.hideMessage(message);
}

/** Copies the body where the conversation allows it; toast on success. */
export async function copyBody(store: MessagingStore, clipboard: Clipboard, message: Message): Promise<boolean> {
  const conversation = store.conversation(message.conversation_id);
  if (!conversation || !canCopy(message, conversation)) return false;
  try {
    await clipboard.writeText(message.body);
  } catch {
    return false;
  }
  showToast(store, timelineTexts.copied);
  return true;
}
