import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api/errors';
import { Drafts, draftSaveDelayMs } from '../conversations/drafts';
import type { SealKeyEntry } from '../crypto/conversationKeys';
import { prepareSenderKey } from '../crypto/senderKeys';
import { fetched, makeDevice, type TestDevice } from '../crypto/testing/devices';
import type { Frame } from '../realtime/frame';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import { canRetry } from './canRetry';
import type { Conversation } from './conversation';
import { MessageReader } from './readable';
import { outboxFailed, outboxPending } from './outbox';
import { fakeApi, memoryHistoryVault, settle, storeRig, testSession } from './testing/store';
import { SecretHistory } from './secretHistory';

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
});

const session = testSession('me', 'me-1');
const plain: Conversation = { id: 'c1', type: 'direct', title: 'Bob', peer: { id: 'bob' } };
const sent = (frames: Frame[]) => frames.filter((f) => f.type === 'msg.send');

async function openRig(conversation: Conversation, options: Parameters<typeof storeRig>[0] = {}) {
  const rig = storeRig({ conversations: [conversation], ...options });
  rig.store.connect(session);
  rig.connections[0]!.handlers.onStatus('open');
  await settle();
  await rig.store.open(conversation.id);
  return rig;
}

describe('sending text', () => {
  it('shows the message as pending, clears the composer and sends one "msg.send"; "msg.ok" makes it sent', async () => {
    const rig = await openRig(plain);
    rig.store.setComposer('  merhaba  ');
    await rig.store.send(session);
    const [frame] = sent(rig.connections[0]!.sent);
    expect(frame!.payload).toEqual({ conversation_id: 'c1', kind: 'text', body: 'merhaba', ciphertext: '', reply_to: '', ratchet_header: '' });
    expect(rig.store.getState().composer).toBe('');
    expect(rig.store.getState().messages['c1']).toEqual([expect.objectContaining({ id: frame!.id, body: 'merhaba', status: 'pending' })]);
    expect(rig.store.getState().conversations[0]!.last_message_preview).toBe('merhaba');
    await rig.receive({ v: 1, type: 'msg.ok', id: frame!.id!, payload: { message_id: 'srv-1', conversation_id: 'c1', seq: 1, created_at: '2026-01-02T00:00:00.000Z' } });
    expect(rig.store.getState().messages['c1']).toEqual([expect.objectContaining({ id: 'srv-1', seq: 1, status: 'sent' })]);
  });

  it('pressing send twice quickly sends one message', async () => {
    const rig = await openRig(plain);
    rig.store.setComposer('bir kez');
    await Promise.all([rig.store.send(session), rig.store.send(session)]);
    expect(sent(rig.connections[0]!.sent)).toHaveLength(1);
  });

  it('refuses polls in an encrypted conversation and sends nothing', async () => {
    const rig = await openRig({ ...plain, type: 'secret' });
    await rig.store.sendKind(session, 'poll', '{"question":"?"}');
    expect(sent(rig.connections[0]!.sent)).toEqual([]);
    expect(rig.store.getState().flood?.message).toBe('Anket, etkinlik ve bir kez görüntüleme gizli sohbette yok');
  });
});

describe('the draft after a send', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  async function draftRig() {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { api, calls } = fakeApi({ conversations: { conversations: [plain] }, conversation: { conversation: plain }, messages: { messages: [] }, drafts: { drafts: [] } });
    const rig = await openRig(plain, { api });
    const puts = () => calls.filter((c) => c.name === 'putDraft').map((c) => (c.body as { body: string }).body);
    return { rig, puts };
  }

  it.each([
    ['saved before the send', true],
    ['still waiting for its save', false],
  ])('a sent text %s leaves no draft here, in a new tab or on the service', async (_name, saved) => {
    const { rig, puts } = await draftRig();
    rig.store.setComposer('gönderildi');
    if (saved) await vi.advanceTimersByTimeAsync(draftSaveDelayMs);
    await rig.store.send(session);
    await vi.advanceTimersByTimeAsync(draftSaveDelayMs * 2);
    expect(rig.store.getState().composer).toBe('');
    expect(rig.store.drafts.read('me', plain)).toBe('');
    expect(localStorage.getItem('tavu.draft.me.c1')).toBeNull();
    expect(new Drafts().read('me', plain)).toBe('');
    expect(puts().at(-1)).toBe('');
  });

  it('text typed while the send was prepared stays in the composer and becomes the draft', async () => {
    const { rig, puts } = await draftRig();
    rig.store.setComposer('ilk');
    const sending = rig.store.send(session);
    rig.store.setComposer('ikinci');
    await sending;
    await vi.advanceTimersByTimeAsync(draftSaveDelayMs);
    expect(rig.store.getState().composer).toBe('ikinci');
    expect(localStorage.getItem('tavu.draft.me.c1')).toBe('ikinci');
    expect(puts()).toEqual(['ikinci']);
  });
});

describe('REST fallback', () => {
  function offlineRig(post: (params: unknown, body: unknown) => unknown) {
    const { api, calls } = fakeApi({ conversations: { conversations: [plain] }, messages: { messages: [] }, postMessage: post });
    return { api, calls };
  }

  it('delivers over REST when the socket is not open, and the answer acknowledges the message', async () => {
    const { api, calls } = offlineRig((_p, body) => ({ message: { id: 'srv', conversation_id: 'c1', sender_id: 'me', seq: 4, kind: 'text', body: (body as { body: string }).body, client_id: (body as { client_id: string }).client_id, created_at: '2026-01-02T00:00:00.000Z' } }));
    const rig = await openRig(plain, { api });
    rig.connections[0]!.accept = false;
    rig.store.setComposer('çevrimdışı');
    await rig.store.send(session);
    const post = calls.find((c) => c.name === 'postMessage')!;
    expect(post.params).toEqual({ conv: 'c1' });
    expect(post.body).toMatchObject({ kind: 'text', body: 'çevrimdışı', ciphertext: '', reply_to: '', ratchet_header: '' });
    expect(rig.store.getState().messages['c1']).toEqual([expect.objectContaining({ id: 'srv', seq: 4, status: 'sent' })]);
    expect([...rig.store.getState().retryFrames.keys()]).toEqual([]);
  });

  it.each([
    [400, 'failed'],
    [403, 'failed'],
    [404, 'failed'],
    [409, 'failed'],
    [413, 'failed'],
    [415, 'failed'],
    [422, 'failed'],
    [0, 'pending'],
    [401, 'pending'],
    [429, 'pending'],
    [500, 'pending'],
    [503, 'pending'],
  ])('status %i leaves the message %s', async (status, expected) => {
    const { api } = offlineRig(() => {
      throw new ApiError(status, status === 0 ? '' : `durum ${status}`);
    });
    const rig = await openRig(plain, { api });
    // The connection stores the frame in the outbox before it finds the socket closed.
    rig.connections[0]!.send = (frame) => {
      localStorage.setItem('tavu.outbox.v1.me', JSON.stringify([{ frame }]));
      return false;
    };
    rig.store.setComposer('x');
    await rig.store.send(session);
    const [message] = rig.store.getState().messages['c1']!;
    expect(message!.status).toBe(expected);
    expect(outboxFailed('me').length).toBe(expected === 'failed' ? 1 : 0);
    expect(outboxPending('me').length).toBe(expected === 'failed' ? 0 : 1);
    // A message left waiting is what the offline banner already tells; only a refusal has its own banner.
    expect(rig.store.getState().flood?.message).toBe(expected === 'failed' ? `durum ${status}` : undefined);
  });

  it('a refused message can be retried with the identical frame', async () => {
    let refuse = true;
    const { api, calls } = offlineRig((_p, body) => {
      if (refuse) throw new ApiError(413, 'çok büyük');
      return { message: { id: 'srv', conversation_id: 'c1', sender_id: 'me', seq: 2, kind: 'text', client_id: (body as { client_id: string }).client_id, created_at: 'x' } };
    });
    const rig = await openRig(plain, { api });
    rig.connections[0]!.accept = false;
    rig.store.setComposer('tekrar');
    await rig.store.send(session);
    const [failed] = rig.store.getState().messages['c1']!;
    expect(canRetry(failed!, 'me', rig.store.getState().retryFrames, Date.now())).toBe(true);
    expect(canRetry({ ...failed!, expires_at: '2000-01-01T00:00:00Z' }, 'me', rig.store.getState().retryFrames, Date.now())).toBe(false);
    refuse = false;
    await rig.store.retryMessage(session, 'c1', failed!.client_id!);
    const posts = calls.filter((c) => c.name === 'postMessage').map((c) => c.body);
    expect(posts).toHaveLength(2);
    expect(posts[1]).toEqual(posts[0]);
    expect(rig.store.getState().messages['c1']).toEqual([expect.objectContaining({ id: 'srv', status: 'sent' })]);
  });

  it('without a socket a frame lacking its conversation is not sent', async () => {
    const { api, calls } = offlineRig(() => ({}));
    const rig = await openRig(plain, { api });
    rig.connections[0]!.accept = false;
    const { dispatchFrame } = await import('./send');
    await dispatchFrame(rig.store, session, { v: 1, type: 'msg.send', id: 'x', payload: {} });
    expect(calls.some((c) => c.name === 'postMessage')).toBe(false);
    expect(rig.store.getState().flood?.message).toBe('Bağlantı yok, mesaj iletilemedi');
  });
});

describe('encrypted sends', () => {
  interface Member {
    user: string;
    device: TestDevice;
  }
  let members: Member[];
  let me: TestDevice;

  beforeEach(async () => {
    me = await makeDevice('me-1', 1);
    members = [];
    let seed = 10;
    for (const user of ['ayla', 'bora']) for (const n of [1, 2]) members.push({ user, device: await makeDevice(`${user}-${n}`, seed++) });
  });

  function group(overrides: Partial<SealKeyEntry> = {}): Conversation {
    const seal_keys: SealKeyEntry[] = members.map((m) => ({ user_id: m.user, device_id: m.device.id, identity_pubkey: m.device.identity, live: true, v2: true }));
    seal_keys[0] = { ...seal_keys[0]!, ...overrides };
    return { id: 'g1', type: 'group', encrypted: true, title: 'G', members: [{ id: 'me' }, { id: 'ayla' }, { id: 'bora' }], seal_keys };
  }

  function encryptedRig(conversation: Conversation, commitHistory: () => boolean = () => true) {
    const { api } = fakeApi({
      conversations: { conversations: [conversation] },
      conversation: { conversation },
      messages: { messages: [] },
      deviceKeys: (params: Record<string, unknown>) => ({ devices: members.filter((m) => m.user === params['user']).map((m) => fetched(m.device)) }),
    });
    return openRig(conversation, {
      api,
      commitHistory,
      encryption: { crypto: me.ctx, checkDevice: () => Promise.resolve({ ok: true }), ownIdentityKey: () => Promise.resolve(me.identity) },
    });
  }

  it('a group member device without a ready key stops the send before any key distribution', async () => {
    const rig = await encryptedRig(group({ v2: false }));
    rig.store.setComposer('gizli');
    await rig.store.send(session);
    expect(sent(rig.connections[0]!.sent)).toEqual([]);
    expect(rig.store.getState().messages['g1'] ?? []).toEqual([]);
    expect(rig.store.getState().flood?.message).toBe('Grup üyelerinden birinin cihazı şifreli gruplara hazır değil');
    expect(rig.store.getState().composer).toBe('gizli');
  });

  it('distributes the sender key, then sends the group message that every device reads', async () => {
    const rig = await encryptedRig(group());
    rig.store.setComposer('herkese');
    await rig.store.send(session);
    const frames = sent(rig.connections[0]!.sent);
    expect(frames.map((f) => (f.payload as { kind: string }).kind)).toEqual(['skdm', 'text']);
    expect((frames[0]!.payload as { ratchet_header: string }).ratchet_header).toBe('ayla,bora');
    const message = frames[1]!.payload as { body: string; ciphertext: string };
    expect(message.body).toBe('');
    expect(message.ciphertext.startsWith('TSg1.')).toBe(true);
    expect(rig.store.getState().conversations[0]!.last_message_preview).toBe('Gizli mesaj');
    for (const member of members) {
      const reader = new MessageReader({ crypto: member.device.ctx, history: new SecretHistory(memoryHistoryVault()), userId: member.user, deviceId: member.device.id, ownIdentityKey: () => Promise.resolve(member.device.identity) });
      const conversation = { ...group(), seal_keys: [...group().seal_keys!, { user_id: 'me', device_id: 'me-1', identity_pubkey: me.identity, live: true, v2: true }] };
      const wire = (frame: Frame, seq: number) => ({ id: `m${seq}`, conversation_id: 'g1', sender_id: 'me', sender_device_id: 'me-1', seq, created_at: 'x', ...(frame.payload as object) }) as never;
      await reader.readableMessage(wire(frames[0]!, 1), conversation);
      expect((await reader.readableMessage(wire(frames[1]!, 2), conversation)).body).toBe('herkese');
    }
  });

  it('counts a device as holding the key only after the service stored its distribution', async () => {
    const rig = await encryptedRig(group());
    rig.store.setComposer('bir');
    await rig.store.send(session);
    const needing = async () => (await prepareSenderKey(me.ctx, 'g1', 'me-1', members.map((m) => m.device.id))).devices;
    expect(await needing()).toHaveLength(4);
    const skdm = sent(rig.connections[0]!.sent)[0]!;
    await rig.receive({ v: 1, type: 'msg.ok', id: skdm.id!, payload: { message_id: 's1', conversation_id: 'g1', seq: 1, created_at: 'x' } });
    await settle();
    expect(await needing()).toEqual([]);
  });

  function secretChat(): Conversation {
    const seal_keys: SealKeyEntry[] = members.filter((m) => m.user === 'ayla').map((m) => ({ user_id: m.user, device_id: m.device.id, identity_pubkey: m.device.identity, live: true, v2: true }));
    return { id: 's1', type: 'secret', title: 'Ayla', peer: { id: 'ayla' }, members: [{ id: 'me' }, { id: 'ayla' }], seal_keys };
  }

  // The service answers "msg.ok" before its echo over the socket; over REST the echo can come first.
  it.each([
    ['"msg.ok", then the echo', ['ok', 'echo']],
    ['the echo, then "msg.ok"', ['echo', 'ok']],
  ])('an own secret message stays readable after %s, also once the token was renewed', async (_name, order) => {
    const rig = await encryptedRig(secretChat());
    // The shell hands the token over right after connecting, and again on every refresh.
    rig.store.updateToken('renewed');
    const current = rig.store.activeSession(rig.store.currentScope())!;
    rig.store.setComposer('yalnız ikimiz');
    rig.store.drafts.flush();
    expect(rig.store.drafts.read('me', secretChat())).toBe('yalnız ikimiz');
    await rig.store.send(current);
    expect(rig.store.drafts.read('me', secretChat())).toBe('');
    const [frame] = sent(rig.connections[0]!.sent);
    const payload = frame!.payload as { body: string; ciphertext: string };
    expect(payload.body).toBe('');
    expect(payload.ciphertext).not.toBe('');
    const answers: Record<string, Frame> = {
      ok: { v: 1, type: 'msg.ok', id: frame!.id!, payload: { message_id: 'srv-1', conversation_id: 's1', seq: 1, created_at: '2026-01-02T00:00:00.000Z' } },
      echo: {
        v: 1,
        type: 'msg.new',
        payload: { ...payload, id: 'srv-1', conversation_id: 's1', sender_id: 'me', sender_device_id: 'me-1', seq: 1, client_id: frame!.id!, kind: 'text', created_at: '2026-01-02T00:00:00.000Z' },
      },
    };
    for (const answer of order) await rig.receive(answers[answer]!);
    expect(rig.store.getState().messages['s1']).toEqual([expect.objectContaining({ id: 'srv-1', seq: 1, body: 'yalnız ikimiz', status: 'sent' })]);
    expect(rig.history.lookup('me', 's1', { messageId: 'srv-1' })?.body).toBe('yalnız ikimiz');
  });

  it('a plaintext that cannot be kept safely stops the send and removes the pending message', async () => {
    const rig = await encryptedRig(group(), () => false);
    rig.store.setComposer('sır');
    await rig.store.send(session);
    expect(sent(rig.connections[0]!.sent).map((f) => (f.payload as { kind: string }).kind)).not.toContain('text');
    expect(rig.store.getState().messages['g1']).toEqual([]);
    expect(rig.store.getState().flood?.message).toBe('Gizli mesaj geçmişi güvenli kaydedilemedi');
  });
});
