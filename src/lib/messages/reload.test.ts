// Encrypted group messages stay readable across a page reload, and wait for their key instead of failing for good.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installPlainBrowser } from '../desktop/testing/fakeHostBridge';
import { toBase64 } from '../crypto/bytes';
import { sealForDevices } from '../crypto/envelope';
import { identityKey } from '../crypto/identity';
import { fullBundle } from '../crypto/prekeys';
import type { CryptoContext, SecretStore } from '../crypto/secretStore';
import { groupEncrypt, markDistributed, prepareSenderKey } from '../crypto/senderKeys';
import { startSession } from '../crypto/session';
import { RATCHET_PREFIX } from '../crypto/storageKeys';
import { countingRandom } from '../crypto/testing/memorySecretStore';
import { fetched, makeDevice, type TestDevice } from '../crypto/testing/devices';
import { vaultSecretStore } from '../crypto/wiring/vaultSecretStore';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import { profile } from '../vault/testing/vaultProfile';
import type { Vault } from '../vault/vault';
import type { Conversation } from './conversation';
import type { Message } from './message';
import { MessageReader } from './readable';
import { SecretHistory } from './secretHistory';
import { fakeApi, memoryHistoryVault, settle, storeRig, testSession } from './testing/store';
import { messagingTexts } from './texts';

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
});

const group: Conversation = {
  id: 'g1',
  type: 'group',
  encrypted: true,
  title: 'Üçlü',
  last_seq: 2,
  unread: 0,
  last_message_at: '2026-01-01T00:00:02.000Z',
};

/** Alice's device hands its sender key to b1 ("skdm", seq 1), then sends "selam" with it (seq 2). */
async function aliceWrites(bob: Pick<TestDevice, 'id' | 'bundle'>) {
  const alice = await makeDevice('a1', 1);
  await startSession(alice.ctx, 'dev:b1', fetched(bob));
  const { content } = await prepareSenderKey(alice.ctx, group.id, 'a1', ['b1']);
  const envelope = await sealForDevices(alice.ctx, JSON.stringify(content), 'a1', alice.identity, ['b1']);
  await markDistributed(alice.ctx, group.id, ['b1']);
  const text = await groupEncrypt(alice.ctx, group.id, 'a1', 'selam');
  const conversation: Conversation = { ...group, seal_keys: [{ user_id: 'alice', device_id: 'a1', identity_pubkey: alice.identity, live: true, v2: true }] };
  const fields = { conversation_id: group.id, sender_id: 'alice', sender_device_id: 'a1', body: '' };
  const skdm: Message = { ...fields, id: 'k1', seq: 1, kind: 'skdm', ciphertext: envelope, created_at: '2026-01-01T00:00:01.000Z' };
  const selam: Message = { ...fields, id: 'm1', seq: 2, kind: 'text', ciphertext: text, created_at: '2026-01-01T00:00:02.000Z' };
  return { conversation, skdm, selam };
}

/** Bob's page over its vault: keys and local history in the one encrypted record. */
async function bobPage(vault: Vault, ctx: CryptoContext) {
  await vault.load();
  const history = new SecretHistory(vault);
  const identity = toBase64((await identityKey(ctx)).publicKey);
  return new MessageReader({ crypto: ctx, history, userId: 'bob', deviceId: 'b1', ownIdentityKey: () => Promise.resolve(identity) });
}

describe('after a reload', () => {
  it.each<[string, 'skdm' | 'selam', string]>([
    ['an envelope (the key distribution)', 'skdm', '"t":"skdm"'],
    ['a group message', 'selam', 'selam'],
  ])('%s read live is read again, though its key is spent and the delayed write never ran', async (_case, last, text) => {
    installPlainBrowser();
    const browser = await profile();
    // The page goes away long before its delayed write would run.
    const before = browser.tab({ writeDelayMs: 3_600_000 });
    const ctx: CryptoContext = { store: vaultSecretStore(before), random: countingRandom(2) };
    const written = await aliceWrites({ id: 'b1', bundle: await fullBundle(ctx, 5) });
    const live = await bobPage(before, ctx);
    let liveBody = '';
    for (const message of last === 'skdm' ? [written.skdm] : [written.skdm, written.selam]) liveBody = (await live.readableMessage(message, written.conversation)).body;
    expect(liveBody).toContain(text);

    const after = browser.tab();
    const reloaded = await bobPage(after, { store: vaultSecretStore(after), random: countingRandom(3) });
    expect((await reloaded.readableMessage(written[last], written.conversation)).body).toContain(text);
  });

  it('a distribution whose key was not saved installs it from the local history when read again', async () => {
    const bob = await makeDevice('b1', 2);
    const { conversation, skdm, selam } = await aliceWrites(bob);
    // The page went away between saving the opened envelope and saving the key it carried.
    const lostKeyWrite: SecretStore = {
      get: (key) => bob.store.get(key),
      keys: (prefix) => bob.store.keys(prefix),
      remove: (key) => bob.store.remove(key),
      set: (key, value) => (key.startsWith(`${RATCHET_PREFIX}sk.in.`) ? Promise.reject(new Error('page gone')) : bob.store.set(key, value)),
    };
    const history = new SecretHistory(memoryHistoryVault());
    const reader = (store: SecretStore) =>
      new MessageReader({ crypto: { store, random: bob.ctx.random }, history, userId: 'bob', deviceId: 'b1', ownIdentityKey: () => Promise.resolve(bob.identity) });

    await reader(lostKeyWrite).readableMessage(skdm, conversation);
    const reloaded = reader(bob.store);
    expect((await reloaded.readableMessage(selam, conversation)).body).toBe(messagingTexts.groupKeyMissing);
    await reloaded.readableMessage(skdm, conversation);
    expect((await reloaded.readableMessage(selam, conversation)).body).toBe('selam');
  });
});

describe('a group message waiting for its key', () => {
  const session = testSession('bob', 'b1');

  /** Bob's store; `pages` names the messages of each page, newest first. */
  async function bobStore(pages: (params: Record<string, unknown>) => ('k1' | 'm1')[]) {
    const bob = await makeDevice('b1', 2);
    const written = await aliceWrites(bob);
    const { api } = fakeApi({
      conversations: { conversations: [written.conversation] },
      conversation: { conversation: written.conversation },
      messages: (params: Record<string, unknown>) => ({ messages: pages(params).map((id) => (id === 'k1' ? written.skdm : written.selam)) }),
    });
    const rig = storeRig({ api, encryption: { crypto: bob.ctx, checkDevice: () => Promise.resolve({ ok: true }), ownIdentityKey: () => Promise.resolve(bob.identity) } });
    rig.store.connect(session);
    await settle();
    const body = () => rig.store.getState().messages[group.id]?.find((m) => m.id === 'm1')?.body;
    return { rig, body, ...written };
  }

  it('is read after its distribution when a page lists the newest first', async () => {
    const { rig, body } = await bobStore(() => ['m1', 'k1']);
    await rig.store.open(group.id);
    expect(body()).toBe('selam');
  });

  it.each<[string, 'k1' | null, string]>([
    ['the page before brings the distribution', 'k1', 'selam'],
    ['no older page has it', null, messagingTexts.groupKeyMissing],
  ])('on opening, when %s, older pages are read for the key', async (_case, older, expected) => {
    const asked: unknown[] = [];
    const { rig, body } = await bobStore((params) => {
      asked.push(params['before_seq']);
      if (params['before_seq'] === undefined) return ['m1'];
      return older === null ? [] : [older];
    });
    await rig.store.open(group.id);
    await settle();
    expect(body()).toBe(expected);
    expect(asked).toEqual([undefined, 2]);
  });

  it('is read once the key arrives live', async () => {
    const bob = await bobStore((params) => (params['before_seq'] === undefined ? ['m1'] : []));
    await bob.rig.store.open(group.id);
    expect(bob.body()).toBe(messagingTexts.groupKeyMissing);
    bob.rig.receive({ v: 1, type: 'msg.new', payload: { ...bob.skdm } });
    await settle();
    expect(bob.body()).toBe('selam');
  });
});
