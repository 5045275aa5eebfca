/// <reference types="node" />
// The messaging store against the real service: real sockets, the outbox, and the service's fault hooks.
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import WebSocket from 'ws';
import { sessionEndpoints } from '../api/endpoints';
import { buildPath, type Endpoint, hasParams, methodOf } from '../api/endpoints/define';
import { toBase64 } from '../crypto/bytes';
import { identityKey } from '../crypto/identity';
import { publishAfterSignIn } from '../crypto/keyPublishing';
import { systemRandom } from '../crypto/primitives';
import type { CryptoContext } from '../crypto/secretStore';
import { MemorySecretStore } from '../crypto/testing/memorySecretStore';
import { startService, type RunningService } from '../crypto/testing/serviceClient';
import { checkBinding } from '../kt/checkBinding';
import { MemoryPins } from '../kt/testing/fakeLog';
import { RealtimeClient, type RealtimeEnvironment, type RealtimeSocket } from '../realtime/client';
import type { Session } from '../session/record';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import { pendingSeq } from './message';
import { MessageReader } from './readable';
import { SecretHistory } from './secretHistory';
import { type EncryptionParts, type MessagingApi, messagingOperations, MessagingStore } from './store';
import { memoryHistoryVault } from './testing/store';

const binary = process.env.TAVU_SERVICE_BIN ?? fileURLToPath(new URL('../../../build/service/tavu-service', import.meta.url));

async function call(base: string, method: string, path: string, token?: string, body?: unknown): Promise<unknown> {
  const headers: Record<string, string> = { 'X-Platform': 'linux' };
  if (token) headers['Authorization'] = `Bearer ${token}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const response = await fetch(base + path, { method, headers, ...(body !== undefined ? { body: JSON.stringify(body) } : {}) });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
  return text === '' ? null : (JSON.parse(text) as unknown);
}

async function register(base: string, username: string): Promise<Session> {
  const email = `${username}@example.test`;
  const sent = (await call(base, 'POST', '/v1/auth/email/send', undefined, { email })) as { dev_code: string };
  const answer = (await call(base, 'POST', '/v1/auth/register', undefined, {
    username,
    password: 'parola-123456',
    email,
    email_code: sent.dev_code,
    display_name: username,
    platform: 'linux',
    device_name: `${username}-1`,
  })) as { access_token: string; refresh_token: string; user: Session['user']; device: { id: string } };
  return { access_token: answer.access_token, refresh_token: answer.refresh_token, user: answer.user, device_id: answer.device.id };
}

async function signIn(base: string, username: string, deviceName: string): Promise<Session> {
  const answer = (await call(base, 'POST', '/v1/auth/login', undefined, { username, password: 'parola-123456', platform: 'linux', device_name: deviceName })) as {
    access_token: string;
    refresh_token: string;
    user: Session['user'];
    device: { id: string };
  };
  return { access_token: answer.access_token, refresh_token: answer.refresh_token, user: answer.user, device_id: answer.device.id };
}

/** A device with published keys and the encryption parts the store takes. */
async function keyedDevice(base: string, session: Session): Promise<EncryptionParts> {
  const token = session.access_token;
  const crypto: CryptoContext = { store: new MemorySecretStore(), random: systemRandom };
  const published = await publishAfterSignIn(crypto, {
    putKeys: (identity) => call(base, 'PUT', '/v1/me/keys', token, { identity_pubkey: identity }),
    putKeyBundle: (bundle) => call(base, 'PUT', '/v1/keys', token, bundle),
    keysStatus: () => call(base, 'GET', '/v1/keys/status', token),
  });
  if (!published) throw new Error('keys not published');
  const kt = {
    ktHead: () => call(base, 'GET', '/v1/kt/head', token),
    ktProof: (user: string, device: string) => call(base, 'GET', `/v1/kt/proof?user=${encodeURIComponent(user)}&device=${encodeURIComponent(device)}`, token),
    ktConsistency: (from: number) => call(base, 'GET', `/v1/kt/consistency?from=${from}`, token),
  };
  const binding = { observer: session.user.id, api: kt, pins: new MemoryPins() };
  const identity = toBase64((await identityKey(crypto)).publicKey);
  return { crypto, checkDevice: (device) => checkBinding(binding, device), ownIdentityKey: () => Promise.resolve(identity) };
}

/** The store's operations over the catalogue rows, sent to the test service with this session's token. */
function serviceApi(base: string, session: Session): MessagingApi {
  const api: Record<string, unknown> = {};
  for (const name of messagingOperations) {
    const row = sessionEndpoints[name] as Endpoint<unknown, unknown>;
    api[name] = (...args: unknown[]) => {
      const params = hasParams(row) ? ((args.shift() ?? {}) as Record<string, unknown>) : {};
      const body = row.hasBody ? args.shift() : undefined;
      return call(base, methodOf(row.method, params), buildPath(row.template, params), session.access_token, body);
    };
  }
  return api as unknown as MessagingApi;
}

function storeFor(base: string, session: Session, encryption: EncryptionParts | null = null): MessagingStore {
  const env: RealtimeEnvironment = {
    createSocket: (url, protocols) => new WebSocket(url, protocols) as unknown as RealtimeSocket,
    fetch: (...args) => globalThis.fetch(...args),
    random: () => 0,
    now: Date.now,
    socketUrl: () => `${base.replace('http:', 'ws:')}/v1/ws`,
    ticketUrl: () => `${base}/v1/ws/ticket`,
  };
  const history = new SecretHistory(memoryHistoryVault());
  const store = new MessagingStore({
    api: () => serviceApi(base, session),
    encryption: () => encryption,
    commitHistory: () => Promise.resolve(true),
    openConnection: (s, handlers, outbox) => new RealtimeClient(s.access_token, handlers, s.user.id, outbox, env),
    sessionEnded: () => Promise.resolve(false),
    reader: (s) => new MessageReader({ crypto: encryption?.crypto ?? null, history, userId: s.user.id, deviceId: s.device_id, ownIdentityKey: () => Promise.resolve(undefined) }),
    history,
    now: Date.now,
    documentVisible: () => true,
    notify: () => undefined,
  });
  store.connect(session);
  return store;
}

/** Every message of a conversation as the service serves it, oldest first. */
async function allMessages(base: string, session: Session, conversationId: string): Promise<{ seq: number; body: string }[]> {
  const out: { seq: number; body: string }[] = [];
  let before: number | undefined;
  for (let pages = 0; pages < 20; pages++) {
    const query = before === undefined ? '' : `?before_seq=${before}`;
    const page = (await call(base, 'GET', `/v1/conversations/${conversationId}/messages${query}`, session.access_token)) as { messages: { seq: number; body: string }[] };
    if (page.messages.length === 0) break;
    out.push(...page.messages);
    before = Math.min(...page.messages.map((m) => m.seq));
  }
  return out.sort((a, b) => a.seq - b.seq);
}

async function until(test: () => boolean, what: string, ms = 10_000): Promise<void> {
  const end = Date.now() + ms;
  while (!test()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

describe.skipIf(!existsSync(binary))('messaging over the real service', () => {
  let service: RunningService;
  let alice: Session;
  let bob: Session;
  let conversationId: string;
  const stores: MessagingStore[] = [];

  beforeAll(async () => {
    service = await startService(binary);
    alice = await register(service.base, 'ayla');
    bob = await register(service.base, 'bora');
    const answer = (await call(service.base, 'POST', '/v1/conversations/direct', alice.access_token, { user_id: bob.user.id })) as { conversation: { id: string } };
    conversationId = answer.conversation.id;
  }, 30_000);

  it('an encrypted group of 3 users with 2 devices each: every device reads every message', async () => {
    const devices: { session: Session; store: MessagingStore }[] = [];
    for (const name of ['cem', 'deniz', 'ece']) {
      const first = await register(service.base, name);
      for (const session of [first, await signIn(service.base, name, `${name}-2`)]) devices.push({ session, store: storeFor(service.base, session, await keyedDevice(service.base, session)) });
    }
    stores.push(...devices.map((d) => d.store));
    const owner = devices[0]!.session;
    const created = (await call(service.base, 'POST', '/v1/conversations/group', owner.access_token, {
      title: 'Üçlü',
      user_ids: [devices[2]!.session.user.id, devices[4]!.session.user.id],
      encrypted: true,
    })) as { conversation: { id: string } };
    const groupId = created.conversation.id;
    for (const { store } of devices) {
      await until(() => store.getState().connected, 'a connection');
      await store.loadConversations();
      await until(() => store.conversation(groupId) !== undefined, 'the group');
    }
    const texts: string[] = [];
    for (const { session, store } of devices) {
      const text = `merhaba from ${session.device_id}`;
      texts.push(text);
      await store.sendKind(session, "text", text, groupId);
      const acknowledged = () => (store.getState().messages[groupId] ?? []).some((m) => m.body === text && m.seq !== pendingSeq);
      await until(acknowledged, `the acknowledgement of ${text}`, 15_000);
    }
    for (const { session, store } of devices) {
      const readable = () => (store.getState().messages[groupId] ?? []).filter((m) => m.kind === 'text').map((m) => m.body);
      await until(() => readable().length === texts.length, `all messages on ${session.device_id}`, 15_000);
      expect(readable()).toEqual(texts);
    }
  }, 120_000);

  it('a secret chat: the sender keeps reading its own message after the echo, the peer reads it too', async () => {
    const sender = await register(service.base, 'jale');
    const peer = await register(service.base, 'kaan');
    const from = storeFor(service.base, sender, await keyedDevice(service.base, sender));
    const to = storeFor(service.base, peer, await keyedDevice(service.base, peer));
    stores.push(from, to);
    const created = (await call(service.base, 'POST', '/v1/conversations/direct', sender.access_token, { user_id: peer.user.id, secret: true })) as { conversation: { id: string; type: string } };
    const id = created.conversation.id;
    expect(created.conversation.type).toBe('secret');
    // As the shell does once the connection is up: the session object is replaced by its renewed copy.
    from.updateToken(sender.access_token);
    for (const store of [from, to]) {
      await until(() => store.getState().connected, 'a connection');
      await store.loadConversations();
      await until(() => store.conversation(id) !== undefined, 'the secret chat');
    }
    await from.open(id);
    from.setComposer('aramızda kalsın');
    await from.send(from.activeSession(from.currentScope())!);
    const mine = () => from.getState().messages[id] ?? [];
    // The service sends "msg.ok", then the echo, then the delivery receipt: "delivered" means the echo was applied.
    await until(() => mine().some((m) => m.status === 'delivered'), 'the delivery receipt', 15_000);
    expect(mine().map((m) => m.body)).toEqual(['aramızda kalsın']);
    expect((await allMessages(service.base, sender, id)).map((m) => m.body)).toEqual(['']);
    await until(() => to.getState().messages[id]?.[0]?.body === 'aramızda kalsın', 'the peer reading it');
  }, 60_000);

  afterAll(() => {
    for (const store of stores) store.disconnect();
    service?.stop();
  });

  beforeEach(() => {
    vi.stubGlobal('localStorage', new MemoryStorage());
  });

  it('a connection dropped after the service stored a message but before "msg.ok" gives exactly one message with one seq', async () => {
    const sender = storeFor(service.base, alice);
    const receiver = storeFor(service.base, bob);
    stores.push(sender, receiver);
    await until(() => sender.getState().connected && receiver.getState().connected, 'both connections');
    await until(() => sender.conversation(conversationId) !== undefined, 'the conversation list');
    await sender.open(conversationId);
    const statuses: string[] = [];
    sender.subscribe(() => {
      if (statuses.at(-1) !== sender.getState().status) statuses.push(sender.getState().status);
    });
    await call(service.base, 'POST', '/__test/faults', undefined, { path: 'ws:msg.send', drop: true, count: 1 });
    sender.setComposer('bir kez');
    await sender.send(alice);
    const mine = () => sender.getState().messages[conversationId] ?? [];
    await until(() => mine().some((m) => m.status === 'sent'), 'the acknowledgement after the reconnect', 20_000);
    await until(() => (receiver.getState().messages[conversationId] ?? []).length > 0, 'the delivery');
    const page = (await call(service.base, 'GET', `/v1/conversations/${conversationId}/messages`, alice.access_token)) as { messages: { seq: number; body: string }[] };
    expect(page.messages.map((m) => m.body)).toEqual(['bir kez']);
    expect(mine().map((m) => [m.body, m.seq, m.status])).toEqual([['bir kez', page.messages[0]!.seq, 'sent']]);
    expect(receiver.getState().messages[conversationId]?.map((m) => m.seq)).toEqual([page.messages[0]!.seq]);
    expect(receiver.getState().conversations.find((c) => c.id === conversationId)?.unread).toBe(1);
    expect(statuses).toEqual(['open', 'closed', 'connecting', 'open']);
    expect(localStorage.getItem(`tavu.outbox.v1.${alice.user.id}`)).toBeNull();
  }, 40_000);

  /** Two new users with a direct conversation of their own, so each case counts only its messages. */
  async function newPair(a: string, b: string): Promise<{ sender: Session; peer: Session; id: string }> {
    const sender = await register(service.base, a);
    const peer = await register(service.base, b);
    const answer = (await call(service.base, 'POST', '/v1/conversations/direct', sender.access_token, { user_id: peer.user.id })) as { conversation: { id: string } };
    return { sender, peer, id: answer.conversation.id };
  }

  it('upgrades refused and REST failing: a send survives a reload and is delivered exactly once when the faults lift', async () => {
    const { sender, peer, id } = await newPair('fikret', 'gonca');
    const receiver = storeFor(service.base, peer);
    stores.push(receiver);
    await until(() => receiver.getState().connected, 'the receiver connection');
    await call(service.base, 'POST', '/__test/faults', undefined, { path: '/v1/ws', status: 503, count: 100_000 });
    await call(service.base, 'POST', '/__test/faults', undefined, { method: 'POST', path: `/v1/conversations/${id}/messages`, status: 503, count: 100_000 });
    try {
      const before = storeFor(service.base, sender);
      await until(() => before.conversation(id) !== undefined, 'the conversation list');
      await before.open(id);
      before.setComposer('çevrimdışı yazıldı');
      await before.send(sender);
      expect(before.getState().messages[id]?.map((m) => m.status)).toEqual(['pending']);
      expect(before.getState().connected).toBe(false);
      before.disconnect();

      const after = storeFor(service.base, sender);
      stores.push(after);
      const statuses: string[] = [];
      after.subscribe(() => statuses.push(after.getState().status));
      await until(() => statuses.includes('connecting') && statuses.at(-1) === 'closed', 'a refused upgrade after the reload');
      expect(await allMessages(service.base, sender, id)).toEqual([]);
    } finally {
      await call(service.base, 'DELETE', '/__test/faults');
    }
    await until(() => (receiver.getState().messages[id] ?? []).length > 0, 'the delivery', 20_000);
    await until(() => localStorage.getItem(`tavu.outbox.v1.${sender.user.id}`) === null, 'the acknowledgement');
    expect((await allMessages(service.base, sender, id)).map((m) => m.body)).toEqual(['çevrimdışı yazıldı']);
    expect(receiver.getState().messages[id]?.map((m) => m.body)).toEqual(['çevrimdışı yazıldı']);
  }, 60_000);

  it('a flood pause delivers every message once, in order', async () => {
    const { sender, peer, id } = await newPair('hakan', 'ilke');
    const from = storeFor(service.base, sender);
    const to = storeFor(service.base, peer);
    stores.push(from, to);
    await until(() => from.getState().connected && to.getState().connected, 'both connections');
    await until(() => from.conversation(id) !== undefined, 'the conversation list');
    const notices = new Set<string>();
    from.subscribe(() => {
      const flood = from.getState().flood;
      if (flood !== null) notices.add(flood.message);
    });
    // More frames than the service takes from one user in its window.
    const texts = Array.from({ length: 75 }, (_, i) => `sel ${i + 1}`);
    for (const text of texts) await from.sendKind(sender, 'text', text, id);
    await until(() => (to.getState().messages[id] ?? []).length === texts.length, 'every message at the receiver', 40_000);
    await until(() => (from.getState().messages[id] ?? []).every((m) => m.seq !== pendingSeq && m.status !== 'failed'), 'every acknowledgement', 10_000);
    expect([...notices]).toEqual(['Too many messages. Wait a moment before sending more.']);
    const stored = await allMessages(service.base, sender, id);
    expect(stored.map((m) => m.body)).toEqual(texts);
    const received = [...(to.getState().messages[id] ?? [])].sort((a, b) => a.seq - b.seq);
    expect(received.map((m) => m.body)).toEqual(texts);
    expect(new Set(received.map((m) => m.seq)).size).toBe(texts.length);
  }, 90_000);
});
