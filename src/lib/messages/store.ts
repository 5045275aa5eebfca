import { withDeviceKey } from '../crypto/conversationKeys';
import type { CryptoContext } from '../crypto/secretStore';
import { markDistributed } from '../crypto/senderKeys';
import type { BindingResult, DeviceKeys } from '../kt/checkBinding';
import type { RealtimeHandlers, RealtimeStatus } from '../realtime/client';
import { type Frame, payloadOf } from '../realtime/frame';
import { newFrameId } from '../realtime/frameId';
import type { RealtimeOutbox } from '../realtime/outbox';
import { installRealtimeSender } from '../realtime/sendHook';
import { ApiError } from '../api/errors';
import type { SessionApi } from '../session/apiFor';
import type { Session } from '../session/record';
import * as actions from '../conversations/actions';
import { Drafts } from '../conversations/drafts';
import { fetchPresences, peerIds } from '../people/presence';
import { withoutHiddenChats } from '../conversations/hiddenChats';
import { type BroadcastList, sendBroadcast } from './broadcast';
import { CacheWriter, type OfflineCaches } from './cacheWriter';
import { type Conversation, isEndToEnd, sortConversations } from './conversation';
import { ExpiryTimer, soonestExpiry, withoutExpired } from './expiry';
import { hiddenIds, hideMessage, readHiddenMessages } from './hiddenMessages';
import { type FrameRoute, FrameRoutes } from './frameRoutes';
import { HistoryPrefetch, prefetchDelayMs } from './historyPrefetch';
import { ListPreviews } from './listPreviews';
import { ConversationEncryptor, type Distribution, type Encrypted, transparencyNoticeSeconds } from './encrypt';
import { bringsGroupKey, readWaiting, waitsForKey } from './keyWaiting';
import { compareMessages, isPending, type Message, pendingSeq, sameMessage, upsertMessage } from './message';
import { outboxFailed, persistentOutbox } from './outbox';
import { keepListedBody, type MessageReader, type SenderDeviceFinder } from './readable';
import { SenderDevices } from './senderDevices';
import { FrameReceiver } from './receive';
import { conversationOf, conversationsOf, messagesOf } from './records';
import { putRetryFrame } from './retryTable';
import type { SecretHistory } from './secretHistory';
import { clearInFlight, dispatchFrame, retryMessage, send, sendKind } from './send';
import { emptyMessagingState, isHiddenMessage, type MessagingState, notice, withMessages, withoutHiddenMessages } from './state';
import { messagingTexts } from './texts';
import { OutgoingTyping } from './typing';

/** The operations the messaging store calls. */
export const messagingOperations = [
  'conversations',
  'conversation',
  'messages',
  'postMessage',
  'keyBundle',
  'deviceKeys',
  'openDirect',
  'savedConversation',
  'sendFriendRequest',
  'setMuted',
  'setArchived',
  'setPinned',
  'markUnread',
  'setTheme',
  'clearChat',
  'setDisappear',
  'acceptRequest',
  'report',
  'drafts',
  'putDraft',
  'presence',
] as const;

export type MessagingApi = Pick<SessionApi, (typeof messagingOperations)[number]>;

// How many older pages opening a conversation may read looking for a group key.
const keySearchPages = 3;

/** The connection object as the store drives it. */
export interface Connection {
  connect(): void;
  close(): void;
  setToken(token: string): void;
  send(frame: Frame): boolean;
}

/** What the store reaches outside itself; tests give fakes. */
/** This device's encryption, when the page has it. */
export interface EncryptionParts {
  crypto: CryptoContext;
  checkDevice(device: DeviceKeys): Promise<BindingResult>;
  ownIdentityKey(): Promise<string>;
}

export interface MessagingDeps {
  api(session: Session): MessagingApi;
  encryption(session: Session): EncryptionParts | null;
  /** Writes the vault at once; true when it holds every change so far. */
  commitHistory(): Promise<boolean>;
  openConnection(session: Session, handlers: RealtimeHandlers, outbox: RealtimeOutbox): Connection;
  /** The service closed the socket as signed out; true when the session store still holds this device's session afterwards. */
  sessionEnded(session: Session): Promise<boolean>;
  /** Reads messages; `senderDevices` finds devices the key lists do not name yet, when this page encrypts. */
  reader(session: Session, senderDevices: SenderDeviceFinder | null): MessageReader;
  history: SecretHistory;
  now(): number;
  documentVisible(): boolean;
  /** True while nobody can see the open conversation (the app lock covers the page, or the chat waits behind its PIN): nothing counts as read. */
  readingPaused?(openConversationId: string | null): boolean;
  notify(title: string, body: string): void;
  /** The offline copies of the list and the messages; without them nothing is cached. */
  caches?: OfflineCaches;
}

type Listener = () => void;

/** The main screen's messaging state and the actions that change it. */
export class MessagingStore {
  private state = emptyMessagingState();
  private readonly listeners = new Set<Listener>();
  private scope = 0;
  private session: Session | null = null;
  private connection: Connection | null = null;
  private reader: MessageReader | null = null;
  private frames: Promise<void> = Promise.resolve();
  private readonly receiver = new FrameReceiver(this);
  private readonly routes = new FrameRoutes();
  private scrollBack = false;
  private typing: OutgoingTyping | null = null;
  private encryptor: ConversationEncryptor | null = null;
  private crypto: CryptoContext | null = null;
  /** Key distributions awaiting the service: a device holds the key only once its copy was stored. */
  private readonly distributions = new Map<string, Distribution>();
  private readonly cacheWriter: CacheWriter | null;
  /** Per conversation, the ids shown from the cache that the service has not confirmed yet. */
  private readonly cachedOnly = new Map<string, Set<string>>();
  private conversationsFromCache = false;
  private readonly prefetch: HistoryPrefetch | null;
  private prefetchTimer: ReturnType<typeof setTimeout> | null = null;
  private prefetchScheduled = false;
  private draftsLoaded = false;
  private presenceLoaded = false;
  /** A read notice waits for the reader to come back. */
  private readHeld = false;
  private firstLoad: Promise<void> = Promise.resolve();
  private readonly expiry = new ExpiryTimer(
    () => this.deps.now(),
    () => this.expire(),
  );
  private previews: ListPreviews | null = null;
  readonly drafts = new Drafts();

  constructor(readonly deps: MessagingDeps) {
    this.prefetch = deps.caches ? new HistoryPrefetch(deps.caches.messages) : null;
    this.cacheWriter = deps.caches ? new CacheWriter(deps.caches, () => (this.session ? { userId: this.session.user.id, state: this.state } : null)) : null;
  }

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = (): MessagingState => this.state;

  update(change: (state: MessagingState) => MessagingState): void {
    const previous = this.state;
    const changed = change(previous);
    if (changed === previous) return;
    const next = withoutHiddenMessages(previous, changed);
    this.state = next;
    for (const listener of this.listeners) listener();
    if (next.conversations === previous.conversations && next.messages === previous.messages) return;
    this.cacheWriter?.schedule();
    // A row's preview may now wait for its message's expiry, as the loaded messages may.
    this.armExpiry();
  }

  private armExpiry(): void {
    const messages = soonestExpiry(this.state.messages);
    const previews = this.previews?.soonest() ?? null;
    this.expiry.arm(messages === null ? previews : previews === null ? messages : Math.min(messages, previews));
  }

  /** The one expiry timer fired: what disappeared leaves the lists, and the rows that showed it move on. */
  private expire(): void {
    const now = this.deps.now();
    const before = this.state.messages;
    const changed = withoutExpired(before, now);
    if (Object.keys(changed).length > 0) this.update((s) => ({ ...s, messages: { ...s.messages, ...changed } }));
    this.previews?.removed(before);
    this.previews?.expire(now);
    this.armExpiry();
  }

  /** Deletes a message for this user on this device: it leaves the list for good, and the row moves on. */
  hideMessage(message: Message): void {
    const session = this.session;
    if (!session) return;
    hideMessage(session.user.id, message);
    const before = this.state.messages;
    this.update((s) => ({ ...s, hiddenMessages: new Set([...s.hiddenMessages, message.id]) }));
    const conversation = this.conversation(message.conversation_id);
    if (conversation) void this.deps.caches?.messages.forget(session.user.id, conversation, [message]).catch(() => undefined);
    this.previews?.removed(before);
  }

  /** The session whose scope is still `scope`, or null once it ended or changed. */
  activeSession(scope: number): Session | null {
    return scope === this.scope ? this.session : null;
  }

  currentScope(): number {
    return this.scope;
  }

  /** True while `session` is the active session of `scope`; a renewed token leaves it the same session. */
  isActive(scope: number, session: Session): boolean {
    const active = this.activeSession(scope);
    return active !== null && active.user.id === session.user.id && active.device_id === session.device_id;
  }

  /** Sends an area's frames to its handler from now on; the returned function stops it. */
  routeFrames(route: FrameRoute): () => void {
    return this.routes.add(route);
  }

  /** Hands a frame to the connection; false when there is none or it could not take it. */
  sendFrame(frame: Frame): boolean {
    return this.connection?.send(frame) ?? false;
  }

  connect(session: Session): void {
    this.connection?.close();
    this.endScope();
    const scope = this.scope;
    this.session = session;
    const encryption = this.deps.encryption(session);
    this.startEncryption(session, scope, encryption);
    this.reader = this.deps.reader(session, encryption ? this.senderDeviceFinder(session, scope, encryption) : null);
    this.cacheWriter?.restart(this.state);
    this.typing = new OutgoingTyping((frame) => void this.sendFrame(frame));
    let retryFrames = this.state.retryFrames;
    for (const frame of outboxFailed(session.user.id)) retryFrames = putRetryFrame(retryFrames, frame);
    this.previews = new ListPreviews({
      userId: session.user.id,
      history: this.deps.history,
      now: () => this.deps.now(),
      hidden: () => readHiddenMessages(session.user.id),
      state: () => this.state,
      update: (change) => {
        if (scope === this.scope) this.update(change);
      },
      refetch: async (conversationId) => conversationOf(await this.deps.api(session).conversation({ conv: conversationId }).catch(() => null)),
      loadNewest: async (conversationId) => void (await this.loadPage(conversationId, undefined, scope)),
      current: () => scope === this.scope,
    });
    const hiddenMessages = hiddenIds(readHiddenMessages(session.user.id));
    this.update((s) => ({ ...s, retryFrames, hiddenMessages, presence: {} }));
    const handlers: RealtimeHandlers = {
      onStatus: (status) => {
        if (scope === this.scope) this.statusChanged(status, scope);
      },
      onFrame: (frame) => {
        if (scope !== this.scope) return;
        const route = this.routes.find(frame);
        if (route?.immediate) {
          void Promise.resolve()
            .then(() => route.handle(frame, session))
            .catch(() => undefined);
          return;
        }
        this.frames = this.frames.then(() => (route ? route.handle(frame, session) : this.handleFrame(session, frame, scope))).catch(() => undefined);
      },
      onSignedOut: () => {
        if (scope !== this.scope) return;
        // The session store signs out for good; a session it renewed instead gets its socket back.
        void this.deps.sessionEnded(session).then((stillSignedIn) => {
          if (stillSignedIn && scope === this.scope) this.connection?.connect();
        });
      },
    };
    const connection = this.deps.openConnection(session, handlers, persistentOutbox(session.user.id));
    this.connection = connection;
    installRealtimeSender(connection);
    connection.connect();
    // The list must not wait for the socket: it may never open (upgrades refused, proxies).
    this.firstLoad = this.loadConversations(scope).catch(() => undefined);
  }

  /** Opens the conversation the address asked for once the list is in; one that is not listed is left alone. */
  async openFromAddress(conversationId: string): Promise<void> {
    const scope = this.scope;
    await this.firstLoad;
    if (scope !== this.scope || !this.conversation(conversationId)) return;
    await this.open(conversationId).catch(() => undefined);
  }

  updateToken(token: string): void {
    if (!this.session) return;
    this.connection?.setToken(token);
    this.session = { ...this.session, access_token: token };
  }

  disconnect(): void {
    this.endScope();
    this.connection?.close();
    this.connection = null;
    installRealtimeSender(null);
    this.session = null;
    this.reader = null;
    this.encryptor = null;
    this.crypto = null;
    this.update(() => emptyMessagingState());
  }

  private endScope(): void {
    this.scope += 1;
    this.typing?.clear();
    this.typing = null;
    this.receiver.reset();
    this.scrollBack = false;
    this.frames = Promise.resolve();
    this.distributions.clear();
    this.cachedOnly.clear();
    this.conversationsFromCache = false;
    this.cacheWriter?.cancel();
    this.expiry.cancel();
    this.previews?.reset();
    this.previews = null;
    if (this.prefetchTimer !== null) clearTimeout(this.prefetchTimer);
    this.prefetchTimer = null;
    this.prefetchScheduled = false;
    this.draftsLoaded = false;
    this.presenceLoaded = false;
    this.readHeld = false;
    this.drafts.reset();
    clearInFlight(this);
  }

  private startEncryption(session: Session, scope: number, parts: EncryptionParts | null): void {
    this.crypto = parts?.crypto ?? null;
    this.encryptor = parts
      ? new ConversationEncryptor({
          ...parts,
          api: this.deps.api(session),
          userId: session.user.id,
          deviceId: session.device_id,
          now: this.deps.now,
          refreshed: (conversation) => {
            if (scope === this.scope) this.update((s) => ({ ...s, conversations: s.conversations.map((c) => (c.id === conversation.id ? { ...c, ...conversation } : c)) }));
          },
          notice: (text, seconds) => {
            if (scope === this.scope) this.update((s) => ({ ...s, flood: notice(text, seconds, this.deps.now()) }));
          },
          distribute: (distribution) => this.distribute(session, scope, distribution),
        })
      : null;
  }

  /** Finds devices that write before the key lists name them; a device found joins its user's conversations' key lists. */
  private senderDeviceFinder(session: Session, scope: number, parts: EncryptionParts): SenderDeviceFinder {
    const api = this.deps.api(session);
    return new SenderDevices({
      deviceKeys: (user) => api.deviceKeys({ user }),
      checkDevice: parts.checkDevice,
      now: this.deps.now,
      contradicted: () => {
        if (scope === this.scope) this.update((s) => ({ ...s, flood: notice(messagingTexts.transparencyFailed, transparencyNoticeSeconds, this.deps.now()) }));
      },
      found: (entry) => {
        if (scope !== this.scope) return;
        this.update((s) => {
          const conversations = s.conversations.map((c) => withDeviceKey(c, entry));
          return conversations.every((c, i) => c === s.conversations[i]) ? s : { ...s, conversations };
        });
      },
    });
  }

  /** The body to send, encrypted for the conversation's audience when it is end-to-end encrypted. */
  encryptForConversation(text: string, conversation: Conversation): Promise<Encrypted> {
    if (!isEndToEnd(conversation)) return Promise.resolve({ body: text });
    if (!this.encryptor) return Promise.reject(new Error('no encryption state'));
    return this.encryptor.encryptForConversation(text, conversation);
  }

  private async distribute(session: Session, scope: number, distribution: Distribution): Promise<void> {
    const frame: Frame = {
      v: 1,
      type: 'msg.send',
      id: newFrameId(),
      payload: { conversation_id: distribution.conversationId, kind: 'skdm', body: '', ciphertext: distribution.ciphertext, reply_to: '', ratchet_header: distribution.audience },
    };
    this.distributions.set(frame.id!, distribution);
    await dispatchFrame(this, session, frame, scope);
  }

  /** The service stored a send; if it carried a sender key, its devices now hold that key. */
  noteStored(clientId: string): void {
    const distribution = this.distributions.get(clientId);
    if (!distribution || !this.crypto) return;
    this.distributions.delete(clientId);
    void markDistributed(this.crypto, distribution.conversationId, distribution.devices).catch(() => undefined);
  }

  setComposer(text: string): void {
    this.update((s) => ({ ...s, composer: text }));
    this.setTyping(text.trim() !== '');
    actions.composerChanged(this, text);
  }

  setReplyTo(messageId: string | null): void {
    this.update((s) => ({ ...s, replyTo: messageId }));
  }

  send(session: Session): Promise<void> {
    return send(this, session);
  }

  sendKind(session: Session, kind: string, body: string, conversationId?: string): Promise<void> {
    return sendKind(this, session, kind, body, conversationId);
  }

  retryMessage(session: Session, conversationId: string, clientId: string): Promise<void> {
    return retryMessage(this, session, conversationId, clientId);
  }

  /** Sends one text to every member of a broadcast list; resolves to the result line. */
  sendBroadcast(session: Session, list: BroadcastList, text: string): Promise<string | null> {
    const sender = {
      conversations: () => this.state.conversations,
      sendKind: (s: Session, kind: string, body: string, conversationId: string) => this.sendKind(s, kind, body, conversationId),
      wait: (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)),
    };
    return sendBroadcast(sender, session, list, text);
  }

  private statusChanged(status: RealtimeStatus, scope: number): void {
    this.update((s) => ({ ...s, status, connected: status === 'open' }));
    // Nothing replays what was missed while offline: the list and the open conversation are fetched again.
    if (status === 'open') void this.refresh(scope);
  }

  private async refresh(scope: number): Promise<void> {
    await this.loadConversations(scope);
    const open = this.state.openConversationId;
    if (open !== null) await this.loadNewest(open, scope);
  }

  conversation(id: string): Conversation | undefined {
    return this.state.conversations.find((c) => c.id === id);
  }

  /** The conversation list from the service; local counters the service does not keep survive. */
  async loadConversations(scope = this.scope): Promise<void> {
    const session = this.activeSession(scope);
    if (!session) return;
    let answered = false;
    const cached = this.state.conversations.length === 0 && this.deps.caches ? this.deps.caches.conversations.read(session.user.id) : Promise.resolve(null);
    void cached.then((list) => {
      if (!answered) this.showCachedConversations(list, scope);
    });
    let fetched: Conversation[];
    try {
      fetched = withoutHiddenChats(session.user.id, conversationsOf(await this.deps.api(session).conversations()));
    } catch (error) {
      answered = true;
      if (!refusedByService(error)) this.showCachedConversations(await cached, scope);
      else if (this.conversationsFromCache && this.activeSession(scope)) this.update((s) => ({ ...s, conversations: [] }));
      return;
    }
    answered = true;
    if (!this.activeSession(scope)) return;
    this.conversationsFromCache = false;
    this.update((s) => {
      const known = new Map(s.conversations.map((c) => [c.id, c]));
      const conversations = fetched.map((c) => {
        const local = known.get(c.id);
        const merged = { ...local, ...c };
        // An unchanged conversation keeps its record, so its row is not drawn again.
        return local !== undefined && JSON.stringify(merged) === JSON.stringify(local) ? local : merged;
      });
      const open = s.openConversationId;
      return { ...s, conversations: sortConversations(conversations.map((c) => (c.id === open ? { ...c, unread: 0 } : c))) };
    });
    this.previews?.afterLoad();
    this.armExpiry();
    this.schedulePrefetch(session, scope);
    this.loadPresence(session, scope);
    if (!this.draftsLoaded) {
      this.draftsLoaded = true;
      await this.loadDrafts();
    }
  }

  /** Once per session, a while after the first list arrives: older history into the cache. */
  private schedulePrefetch(session: Session, scope: number): void {
    const prefetch = this.prefetch;
    if (!prefetch || this.prefetchScheduled) return;
    this.prefetchScheduled = true;
    this.prefetchTimer = setTimeout(() => {
      this.prefetchTimer = null;
      const run = {
        userId: session.user.id,
        page: (params: { conv: string; before_seq?: number }) => this.deps.api(session).messages(params),
        readable: (message: Message, conversation: Conversation) => this.readable(message, conversation, session),
        current: () => this.activeSession(scope) !== null,
        wait: (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)),
      };
      void prefetch.run(run, this.state.conversations).catch(() => undefined);
    }, prefetchDelayMs);
  }

  /** Once per session, after the list arrives: the presence of every peer in it. */
  private loadPresence(session: Session, scope: number): void {
    if (this.presenceLoaded) return;
    this.presenceLoaded = true;
    const api = this.deps.api(session);
    void fetchPresences(peerIds(this.state.conversations), {
      fetch: (userId) => api.presence({ user: userId }),
      put: (userId, presence) => this.update((s) => ({ ...s, presence: { ...s.presence, [userId]: presence } })),
      current: () => this.activeSession(scope) !== null,
    });
  }

  /** The cached list, shown only while nothing better is on screen. */
  private showCachedConversations(list: Conversation[] | null, scope: number): void {
    const session = this.activeSession(scope);
    if (!list || list.length === 0 || !session) return;
    if (this.state.conversations.length > 0) return;
    this.conversationsFromCache = true;
    this.update((s) => ({ ...s, conversations: sortConversations(withoutHiddenChats(session.user.id, list)) }));
  }

  /** Opens a conversation: its draft, its record and newest page, its failed sends from an earlier run, and a read notice. */
  async open(conversationId: string): Promise<void> {
    const scope = this.scope;
    if (!this.session) return;
    actions.enterConversation(this, conversationId);
    const refreshed = actions.refreshConversation(this, conversationId);
    await this.loadNewest(conversationId, scope);
    await refreshed;
    if (!this.activeSession(scope)) return;
    this.previews?.opened(conversationId);
    this.restoreFailed(conversationId);
    this.markRead(conversationId);
  }

  /**
   * The newest page, and when its group messages wait for a key handed out before it, up to a few
   * older pages until one brings a key: otherwise they would stay unread until the reader scrolls there.
   */
  private async loadNewest(conversationId: string, scope: number): Promise<void> {
    await this.loadPage(conversationId, undefined, scope);
    for (let page = 0; page < keySearchPages; page++) {
      if (!this.activeSession(scope) || !(this.state.messages[conversationId] ?? []).some(waitsForKey)) return;
      const lowest = this.lowestLoadedSeq(conversationId);
      if (lowest <= 1) return;
      const older = await this.loadPage(conversationId, lowest, scope);
      if (older.length === 0 || older.some(bringsGroupKey)) return;
    }
  }

  private lowestLoadedSeq(conversationId: string): number {
    const seqs = (this.state.messages[conversationId] ?? []).filter((m) => !isPending(m)).map((m) => m.seq);
    return seqs.length > 0 ? Math.min(...seqs) : 0;
  }

  /** Scroll-back: the page before the lowest loaded seq of the open conversation. */
  async loadMore(): Promise<void> {
    const scope = this.scope;
    const id = this.state.openConversationId;
    if (id === null || this.scrollBack) return;
    const lowest = this.lowestLoadedSeq(id);
    if (lowest <= 1) return;
    this.scrollBack = true;
    try {
      await this.loadPage(id, lowest, scope);
    } finally {
      if (scope === this.scope) this.scrollBack = false;
    }
  }

  /** Loads one page into the list; answers its messages as read, or nothing when it failed. */
  private async loadPage(conversationId: string, beforeSeq: number | undefined, scope: number): Promise<Message[]> {
    const session = this.activeSession(scope);
    if (!session) return [];
    const conversation = this.conversation(conversationId) ?? { id: conversationId, type: 'direct' };
    let answered = false;
    const cached = beforeSeq === undefined ? this.readCachedMessages(session, conversation) : Promise.resolve([]);
    void cached.then((list) => {
      if (!answered) this.showCachedMessages(conversationId, list, scope);
    });
    let page: Message[];
    try {
      const params = beforeSeq === undefined ? { conv: conversationId } : { conv: conversationId, before_seq: beforeSeq };
      page = messagesOf(await this.deps.api(session).messages(params));
    } catch (error) {
      answered = true;
      if (!refusedByService(error)) this.showCachedMessages(conversationId, await cached, scope);
      else this.forgetCachedMessages(conversationId, scope);
      return [];
    }
    answered = true;
    const readable: Message[] = [];
    // Oldest first: a key distribution is read before the messages that need its key. Hidden ones are not read at all.
    const shown = page.filter((m) => !isHiddenMessage(m, this.state.hiddenMessages));
    for (const message of shown.sort(compareMessages)) readable.push(await this.readable(message, conversation, session));
    if (!this.activeSession(scope)) return [];
    const unconfirmed = this.cachedOnly.get(conversationId);
    this.update((s) => {
      let list = s.messages[conversationId] ?? [];
      if (unconfirmed) list = dropUnconfirmed(list, unconfirmed, readable, beforeSeq);
      for (const message of readable) list = upsertMessage(list, keepListedBody(list, message));
      return withMessages(s, conversationId, list);
    });
    return readable;
  }

  /** The cached copy of a conversation that has nothing loaded yet. */
  private readCachedMessages(session: Session, conversation: Conversation): Promise<Message[]> {
    const loaded = (this.state.messages[conversation.id] ?? []).some((m) => !isPending(m));
    if (loaded || !this.deps.caches) return Promise.resolve([]);
    return this.deps.caches.messages.readNewest(session.user.id, conversation.id);
  }

  /** The service refused the conversation: what the cache showed of it goes. */
  private forgetCachedMessages(conversationId: string, scope: number): void {
    const shown = this.cachedOnly.get(conversationId);
    if (!shown || !this.activeSession(scope)) return;
    this.update((s) => withMessages(s, conversationId, dropUnconfirmed(s.messages[conversationId] ?? [], shown, [], undefined)));
  }

  /** Adds cached messages the list lacks; what is already there is newer and stays. */
  private showCachedMessages(conversationId: string, cached: Message[], scope: number): void {
    if (cached.length === 0 || !this.activeSession(scope)) return;
    const shown = this.cachedOnly.get(conversationId) ?? new Set<string>();
    this.cachedOnly.set(conversationId, shown);
    this.update((s) => {
      let list = s.messages[conversationId] ?? [];
      for (const message of cached) {
        if (list.some((m) => sameMessage(m, message))) continue;
        list = upsertMessage(list, message);
        shown.add(message.id);
      }
      return withMessages(s, conversationId, list);
    });
  }

  /** Failed sends kept in the outbox show again, with their retry button, unless the service has the message. */
  private restoreFailed(conversationId: string): void {
    const session = this.session;
    if (!session) return;
    const failed = outboxFailed(session.user.id).filter((frame) => payloadOf(frame)['conversation_id'] === conversationId);
    this.update((s) => {
      let list = s.messages[conversationId] ?? [];
      for (const frame of failed) {
        if (list.some((m) => m.client_id === frame.id && !isPending(m))) continue;
        list = upsertMessage(list, failedMessage(frame, session.user.id));
      }
      return withMessages(s, conversationId, list);
    });
  }

  /** Prepares the pairwise session of a new secret chat, so its first send need not wait. */
  preparePairwise(conversation: Conversation): Promise<void> {
    return this.encryptor?.ensureLegacySession(conversation) ?? Promise.resolve();
  }

  // Conversation actions (src/lib/conversations/actions.ts).
  startChat(person: actions.ChatPerson, secret?: boolean): Promise<actions.Relation | null> {
    return actions.startChat(this, person, secret);
  }

  openSaved(): Promise<void> {
    return actions.openSaved(this);
  }

  backToList(): void {
    actions.backToList(this);
  }

  muteChat(id: string, muted: boolean): Promise<void> {
    return actions.muteChat(this, id, muted);
  }

  archiveChat(id: string, archived: boolean): Promise<void> {
    return actions.archiveChat(this, id, archived);
  }

  pinChat(id: string, pinned: boolean): Promise<void> {
    return actions.pinChat(this, id, pinned);
  }

  markUnread(id: string): Promise<void> {
    return actions.markUnread(this, id);
  }

  themeChat(id: string, theme: actions.ChatTheme): Promise<void> {
    return actions.themeChat(this, id, theme);
  }

  clearChat(id: string): Promise<void> {
    return actions.clearChat(this, id);
  }

  deleteChat(id: string): Promise<void> {
    return actions.deleteChat(this, id);
  }

  setDisappear(id: string, seconds: number): Promise<void> {
    return actions.setDisappear(this, id, seconds);
  }

  acceptRequest(id: string): Promise<void> {
    return actions.acceptRequest(this, id);
  }

  report(targetId: string, conversationId: string): Promise<void> {
    return actions.report(this, targetId, conversationId);
  }

  loadDrafts(): Promise<void> {
    return actions.loadDrafts(this);
  }

  async readable(message: Message, conversation: Conversation, session: Session): Promise<Message> {
    const scope = this.scope;
    if (!this.isActive(scope, session) || !this.reader) return message;
    const read = await this.reader.readableMessage(message, conversation);
    if (bringsGroupKey(read)) void readWaiting(this, conversation, session, scope).catch(() => undefined);
    return read;
  }

  markRead(conversationId: string): void {
    if (this.readingPaused()) {
      this.readHeld = true;
      return;
    }
    const last = this.state.messages[conversationId]?.at(-1);
    if (!last || isPending(last)) return;
    this.sendFrame({ v: 1, type: 'msg.read', id: newFrameId(), payload: { conversation_id: conversationId, seq: last.seq } });
  }

  readingPaused(): boolean {
    return this.deps.readingPaused?.(this.state.openConversationId) ?? false;
  }

  /** The reader is back: what arrived in the open conversation meanwhile is read now. */
  resumeReading(): void {
    const open = this.state.openConversationId;
    if (!this.readHeld || this.readingPaused()) return;
    this.readHeld = false;
    if (open === null) return;
    this.update((s) => ({ ...s, conversations: s.conversations.map((c) => (c.id === open ? { ...c, unread: 0, unread_mentions: 0 } : c)) }));
    this.markRead(open);
  }

  setTyping(on: boolean, conversationId = this.state.openConversationId): void {
    if (conversationId !== null) this.typing?.set(on, conversationId);
  }

  /** Applies one frame; frames of an older session scope are ignored. */
  handleFrame(session: Session, frame: Frame, scope: number): Promise<void> {
    return this.receiver.handleFrame(session, frame, scope);
  }
}

/** A service error that is an answer about the request (1 to 499), not an outage: no cache stands in for it. */
function refusedByService(error: unknown): boolean {
  return error instanceof ApiError && error.status >= 1 && error.status <= 499;
}

/**
 * Drops cached messages inside the range a page covers that the page does not hold: the service
 * no longer has them. Messages that arrived live, and cached ones outside the range, stay.
 */
function dropUnconfirmed(list: Message[], cachedOnly: Set<string>, page: readonly Message[], beforeSeq: number | undefined): Message[] {
  const low = page.length > 0 ? Math.min(...page.map((m) => m.seq)) : 0;
  const high = beforeSeq === undefined ? Infinity : beforeSeq - 1;
  const confirmed = new Set(page.map((m) => m.id));
  for (const id of confirmed) cachedOnly.delete(id);
  return list.filter((m) => {
    if (!cachedOnly.has(m.id) || m.seq < low || m.seq > high) return true;
    cachedOnly.delete(m.id);
    return false;
  });
}

function failedMessage(frame: Frame, userId: string): Message {
  const p = payloadOf(frame);
  const text = (name: string) => (typeof p[name] === 'string' ? p[name] : '');
  const message: Message = {
    id: frame.id!,
    client_id: frame.id!,
    conversation_id: text('conversation_id'),
    sender_id: userId,
    seq: pendingSeq,
    kind: text('kind') || 'text',
    body: text('body'),
    created_at: '',
    status: 'failed',
  };
  for (const field of ['ciphertext', 'ratchet_header', 'reply_to'] as const) if (text(field) !== '') message[field] = text(field);
  return message;
}
