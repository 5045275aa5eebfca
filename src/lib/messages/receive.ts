import { unhideChat } from '../conversations/hiddenChats';
import { presenceFrame } from '../people/presence';
import { type Frame, payloadOf } from '../realtime/frame';
import type { Session } from '../session/record';
import { isEndToEnd } from './conversation';
import { applyNewMessage } from './incoming';
import { expiresAtOf } from './expiry';
import { isMetaKind, type Message, upsertMessage } from './message';
import { applyAck, applyFlood, applyRefusal } from './ownSends';
import { previewText } from './preview';
import { keepListedBody } from './readable';
import { applyDeleted, applyDelivered, applyRead } from './receipts';
import { conversationOf, parseMessage } from './records';
import { isHiddenMessage, withMessages } from './state';
import type { MessagingStore } from './store';
import { messagingTexts } from './texts';
import { typingShownMs } from './typing';

/** Applies the frames the connection delivers to the messaging store, in arrival order. */
export class FrameReceiver {
  private readonly conversationFetches = new Map<string, Promise<boolean>>();
  private readonly typingTimers = new Set<ReturnType<typeof setTimeout>>();

  constructor(private readonly store: MessagingStore) {}

  /** Forgets the work of an ended session scope. */
  reset(): void {
    this.conversationFetches.clear();
    for (const timer of this.typingTimers) clearTimeout(timer);
    this.typingTimers.clear();
  }

  async handleFrame(session: Session, frame: Frame, scope: number): Promise<void> {
    if (!this.store.activeSession(scope)) return;
    const userId = session.user.id;
    const p = payloadOf(frame);
    const now = this.store.deps.now();
    switch (frame.type) {
      case 'msg.ok':
        if (frame.id) this.store.noteStored(frame.id);
        this.moveHistoryToServiceId(session, frame);
        return this.store.update((s) => applyAck(s, frame, userId));
      case 'error':
        return this.store.update((s) => applyRefusal(s, frame, userId, now));
      case 'flood.wait':
        return this.store.update((s) => applyFlood(s, frame, now));
      case 'msg.new':
        return this.receiveNew(session, p, scope);
      case 'msg.update':
        return this.receiveUpdate(session, p, scope);
      case 'msg.deleted':
        return this.receiveDeleted(session, p, now);
      case 'msg.delivered':
        return this.store.update((s) => applyDelivered(s, p, userId));
      case 'msg.read':
        return this.store.update((s) => applyRead(s, p, userId));
      case 'typing':
        return this.receiveTyping(p, scope);
      case 'presence':
        return this.receivePresence(p);
      default:
        return;
    }
  }

  /** The plaintext of an own encrypted send learns its service id, so later readings find it. */
  private moveHistoryToServiceId(session: Session, frame: Frame): void {
    const p = payloadOf(frame);
    const conversationId = typeof p['conversation_id'] === 'string' ? p['conversation_id'] : '';
    const conversation = this.store.conversation(conversationId);
    if (!frame.id || !conversation || !isEndToEnd(conversation) || typeof p['message_id'] !== 'string') return;
    const known = this.store.deps.history.lookup(session.user.id, conversationId, { clientId: frame.id, senderId: session.user.id });
    if (!known) return;
    const createdAt = typeof p['created_at'] === 'string' ? p['created_at'] : known.createdAt;
    this.store.deps.history.upsert(session.user.id, conversationId, { ...known, messageId: p['message_id'], clientId: frame.id, createdAt });
  }

  /** Makes sure the conversation is listed, fetching it once per scope; false when it cannot be had. */
  private async ensureConversation(session: Session, conversationId: string, scope: number): Promise<boolean> {
    if (this.store.conversation(conversationId)) return true;
    let fetch = this.conversationFetches.get(conversationId);
    if (!fetch) {
      fetch = this.store.deps
        .api(session)
        .conversation({ conv: conversationId })
        .then((answer) => {
          const conversation = conversationOf(answer);
          if (!conversation || !this.store.activeSession(scope)) return false;
          this.store.update((s) => (s.conversations.some((c) => c.id === conversation.id) ? s : { ...s, conversations: [conversation, ...s.conversations] }));
          return true;
        })
        .catch(() => false)
        .finally(() => {
          if (scope === this.store.currentScope()) this.conversationFetches.delete(conversationId);
        });
      this.conversationFetches.set(conversationId, fetch);
    }
    return (await fetch) && !!this.store.activeSession(scope);
  }

  private async receiveNew(session: Session, p: Record<string, unknown>, scope: number): Promise<void> {
    const incoming = parseMessage(p);
    // A message deleted for this user counts for nothing when the service sends it again.
    if (!incoming || isHiddenMessage(incoming, this.store.getState().hiddenMessages)) return;
    if (!(await this.ensureConversation(session, incoming.conversation_id, scope))) return;
    // A deleted chat comes back with its next message.
    unhideChat(session.user.id, incoming.conversation_id);
    const conversation = this.store.conversation(incoming.conversation_id)!;
    const own = incoming.sender_id === session.user.id;
    if (own && incoming.client_id) this.store.noteStored(incoming.client_id);
    const expiresAt = expiresAtOf(incoming, conversation);
    const received: Message = { ...incoming, status: own ? 'sent' : 'delivered', ...(expiresAt ? { expires_at: expiresAt } : {}) };
    const readable = await this.store.readable(received, conversation, session);
    if (!this.store.activeSession(scope)) return;
    let isNew = false;
    this.store.update((s) => {
      const applied = applyNewMessage(s, keepListedBody(s.messages[readable.conversation_id] ?? [], readable), {
        userId: session.user.id,
        username: session.user.username,
        watching: !this.store.readingPaused(),
      });
      isNew = applied.isNew;
      return applied.state;
    });
    if (!isNew || own) return;
    if (this.store.getState().openConversationId === readable.conversation_id) this.store.markRead(readable.conversation_id);
    if (!isMetaKind(readable.kind) && !conversation.muted && !this.store.deps.documentVisible()) {
      const title = (conversation['peer'] as { display_name?: string } | undefined)?.display_name || conversation.title || messagingTexts.appName;
      this.store.deps.notify(title, previewText(readable.kind, readable.body, { secret: isEndToEnd(conversation) }));
    }
  }

  private async receiveUpdate(session: Session, p: Record<string, unknown>, scope: number): Promise<void> {
    const incoming = parseMessage(p);
    const conversation = incoming ? this.store.conversation(incoming.conversation_id) : undefined;
    if (!incoming || !conversation) return;
    const readable = await this.store.readable(incoming, conversation, session);
    if (!this.store.activeSession(scope)) return;
    this.store.update((s) => {
      const list = s.messages[readable.conversation_id] ?? [];
      return withMessages(s, readable.conversation_id, upsertMessage(list, keepListedBody(list, readable)));
    });
  }

  private receiveDeleted(session: Session, p: Record<string, unknown>, now: number): void {
    const conversationId = typeof p['conversation_id'] === 'string' ? p['conversation_id'] : '';
    const messageId = typeof p['message_id'] === 'string' ? p['message_id'] : '';
    if (conversationId === '' || messageId === '') return;
    const stored = this.store.getState().messages[conversationId]?.find((m) => m.id === messageId);
    this.store.deps.history.remove(session.user.id, conversationId, {
      messageId,
      ...(stored?.client_id ? { clientId: stored.client_id } : {}),
      ...(stored ? { senderId: stored.sender_id, kind: stored.kind } : {}),
    });
    this.store.update((s) => applyDeleted(s, conversationId, messageId, now));
  }

  /** A "presence" frame replaces that user's record. */
  private receivePresence(p: Record<string, unknown>): void {
    const pushed = presenceFrame(p);
    if (pushed) this.store.update((s) => ({ ...s, presence: { ...s.presence, [pushed.userId]: pushed.presence } }));
  }

  private receiveTyping(p: Record<string, unknown>, scope: number): void {
    const conversationId = typeof p['conversation_id'] === 'string' ? p['conversation_id'] : '';
    if (conversationId === '') return;
    const on = p['on'] === true;
    this.store.update((s) => ({ ...s, typing: { ...s.typing, [conversationId]: on } }));
    if (!on) return;
    // Each frame has its own timer, so the flag clears 4 s after the first "on" even while typing goes on.
    const timer = setTimeout(() => {
      this.typingTimers.delete(timer);
      if (scope === this.store.currentScope()) this.store.update((s) => ({ ...s, typing: { ...s.typing, [conversationId]: false } }));
    }, typingShownMs);
    this.typingTimers.add(timer);
  }
}
