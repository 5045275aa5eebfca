import type { RealtimeHandlers } from '../../realtime/client';
import type { Frame } from '../../realtime/frame';
import type { Session } from '../../session/record';
import { type Conversation } from '../conversation';
import { MessageReader } from '../readable';
import { type HistoryVault, SecretHistory } from '../secretHistory';
import { type Connection, type EncryptionParts, type MessagingApi, type MessagingDeps, messagingOperations, MessagingStore } from '../store';

/** A connection that records what the store asks of it and lets a test play the socket's events. */
export class FakeConnection implements Connection {
  sent: Frame[] = [];
  connected = 0;
  closed = false;
  token: string;
  accept = true;

  constructor(
    readonly session: Session,
    readonly handlers: RealtimeHandlers,
  ) {
    this.token = session.access_token;
  }

  connect(): void {
    this.connected += 1;
  }

  close(): void {
    this.closed = true;
  }

  setToken(token: string): void {
    this.token = token;
  }

  send(frame: Frame): boolean {
    if (!this.accept) return false;
    this.sent.push(frame);
    return true;
  }
}

export function memoryHistoryVault(): HistoryVault & { items: Map<string, string> } {
  const items = new Map<string, string>();
  return {
    items,
    get: (key) => items.get(key) ?? null,
    set: (key, value) => void items.set(key, value),
    remove: (key) => void items.delete(key),
    removeByPrefix: (prefix) => {
      for (const key of [...items.keys()]) if (key.startsWith(prefix)) items.delete(key);
    },
  };
}

export function testSession(userId = 'me', deviceId = 'dev-me'): Session {
  return { access_token: 'tok', refresh_token: 'ref', device_id: deviceId, user: { id: userId, username: userId, display_name: userId.toUpperCase() } };
}

type Answer = unknown | ((params: Record<string, unknown>, body?: unknown) => unknown);

/** A service with fixed answers per operation; every call is recorded. */
export function fakeApi(answers: Partial<Record<keyof MessagingApi, Answer>>) {
  const calls: { name: string; params: unknown; body?: unknown }[] = [];
  const api = {} as Record<string, (params?: unknown, body?: unknown) => Promise<unknown>>;
  for (const name of messagingOperations) {
    api[name] = (params?: unknown, body?: unknown) => {
      calls.push({ name, params, body });
      const answer = answers[name];
      try {
        const value = typeof answer === 'function' ? (answer as (p: unknown, b: unknown) => unknown)(params, body) : answer;
        return Promise.resolve(value);
      } catch (error) {
        return Promise.reject(error as Error);
      }
    };
  }
  return { api: api as unknown as MessagingApi, calls };
}

/** A store with fake connection, service and clock; encryption only when given. */
export function storeRig(
  options: {
    api?: MessagingApi;
    conversations?: Conversation[];
    encryption?: EncryptionParts;
    commitHistory?: () => boolean;
    stillSignedIn?: boolean;
    /** What else keeps the reader from the open conversation, beside the cover. */
    chatHidden?: (openConversationId: string | null) => boolean;
  } = {},
) {
  const connections: FakeConnection[] = [];
  const notifications: [string, string][] = [];
  const endedSessions: Session[] = [];
  const history = new SecretHistory(memoryHistoryVault());
  let now = Date.parse('2026-01-01T00:00:00Z');
  let visible = true;
  let readingPaused = false;
  const api = options.api ?? fakeApi({ conversations: { conversations: options.conversations ?? [] }, messages: { messages: [] } }).api;
  const deps: MessagingDeps = {
    api: () => api,
    encryption: () => options.encryption ?? null,
    commitHistory: () => Promise.resolve(options.commitHistory?.() ?? true),
    openConnection: (session, handlers) => {
      const connection = new FakeConnection(session, handlers);
      connections.push(connection);
      return connection;
    },
    sessionEnded: (session) => {
      endedSessions.push(session);
      return Promise.resolve(options.stillSignedIn ?? false);
    },
    reader: (session, senderDevices) =>
      new MessageReader({
        crypto: options.encryption?.crypto ?? null,
        history,
        userId: session.user.id,
        deviceId: session.device_id,
        ownIdentityKey: () => options.encryption?.ownIdentityKey() ?? Promise.resolve(undefined),
        senderDevices,
      }),
    history,
    now: () => now,
    documentVisible: () => visible,
    readingPaused: (open) => readingPaused || (options.chatHidden?.(open) ?? false),
    notify: (title, body) => void notifications.push([title, body]),
  };
  const store = new MessagingStore(deps);
  return {
    store,
    connections,
    notifications,
    endedSessions,
    history,
    advance: (ms: number) => (now += ms),
    hide: () => (visible = false),
    /** Covers the page (true) or lifts the cover, telling the store as the page does. */
    cover(covered: boolean) {
      readingPaused = covered;
      if (!covered) store.resumeReading();
    },
    /** Delivers a frame on the newest connection and waits until it is applied. */
    async receive(frame: Frame) {
      connections.at(-1)!.handlers.onFrame(frame);
      await settle();
    },
  };
}

/** Lets queued promise work finish. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 100; i++) await Promise.resolve();
}
