/// <reference types="node" />
// The whole client flow against the real service: publish keys, pass the log check, set up
// device sessions, exchange ratchet messages both ways and hand a sender key around a group.
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { checkBinding } from '../kt/checkBinding';
import { MemoryPins } from '../kt/testing/fakeLog';
import { toBase64 } from './bytes';
import { type ConversationKeys, senderCheck } from './conversationKeys';
import { distributionBatches } from './distributionBatches';
import { openEnvelope, sealForDevices } from './envelope';
import { identityKey } from './identity';
import { publishAfterSignIn } from './keyPublishing';
import type { CryptoContext } from './secretStore';
import { acceptDistribution, groupDecrypt, groupEncrypt, markDistributed, prepareSenderKey } from './senderKeys';
import { hasSession, startSession } from './session';
import { MemorySecretStore } from './testing/memorySecretStore';
import {
  keyEndpoints,
  ktEndpoints,
  registerUser,
  type RunningService,
  type SignedInDevice,
  signInAgain,
  startService,
} from './testing/serviceClient';
import { systemRandom } from './primitives';

const binary = process.env.TAVU_SERVICE_BIN ?? fileURLToPath(new URL('../../../build/service/tavu-service', import.meta.url));

interface Client {
  session: SignedInDevice;
  ctx: CryptoContext;
  identity: string;
  pins: MemoryPins;
}

describe.skipIf(!existsSync(binary))('two clients over the real service', () => {
  let service: RunningService;
  const clients: Client[] = [];
  const byDevice = new Map<string, Client>();

  beforeAll(async () => {
    service = await startService(binary);
    for (const name of ['ana', 'baran', 'cem']) {
      const first = await registerUser(service.base, name);
      const second = await signInAgain(service.base, name, `${name}-2`);
      for (const session of [first, second]) {
        const ctx: CryptoContext = { store: new MemorySecretStore(), random: systemRandom };
        expect(await publishAfterSignIn(ctx, keyEndpoints(session))).toBe(true);
        const client = { session, ctx, identity: toBase64((await identityKey(ctx)).publicKey), pins: new MemoryPins() };
        clients.push(client);
        byDevice.set(session.deviceId, client);
      }
    }
  }, 60_000);

  afterAll(() => service?.stop());

  /** Sets up a device session to `to` the way the send pipeline does: fetch, log check, start. */
  async function ensureSession(from: Client, to: Client): Promise<void> {
    const sessionId = `dev:${to.session.deviceId}`;
    if (await hasSession(from.ctx, sessionId)) return;
    const bundles = await keyEndpoints(from.session).deviceBundles(to.session.userId);
    const bundle = bundles.find((b) => b.device_id === to.session.deviceId);
    if (!bundle) throw new Error('no bundle for the device');
    const binding = await checkBinding(
      { observer: from.session.userId, api: ktEndpoints(from.session), pins: from.pins },
      { userId: to.session.userId, deviceId: to.session.deviceId, identity: bundle.identity_pubkey, ...(bundle.signing_pubkey ? { signing: bundle.signing_pubkey } : {}) },
    );
    expect(binding).toEqual({ ok: true });
    await startSession(from.ctx, sessionId, bundle);
  }

  function conversation(): ConversationKeys {
    return {
      id: 'g-flow',
      type: 'group',
      encrypted: true,
      seal_keys: clients.map((c) => ({ user_id: c.session.userId, device_id: c.session.deviceId, identity_pubkey: c.identity, live: true, v2: true })),
    };
  }

  async function send(from: Client, to: Client[], text: string): Promise<string> {
    for (const target of to) await ensureSession(from, target);
    return sealForDevices(from.ctx, text, from.session.deviceId, from.identity, to.map((c) => c.session.deviceId));
  }

  function open(to: Client, from: Client, envelope: string): Promise<string> {
    const check = senderCheck(conversation(), to.session.userId, from.session.userId, to.identity);
    return openEnvelope(to.ctx, envelope, to.session.deviceId, { deviceId: from.session.deviceId, userId: from.session.userId, check });
  }

  it('exchanges pairwise messages both ways through several DH steps', async () => {
    const [a1, a2, b1, b2] = clients;
    if (!a1 || !a2 || !b1 || !b2) throw new Error('clients');
    const first = await send(a1, [b1, b2, a2], 'merhaba');
    for (const reader of [b1, b2, a2]) expect(await open(reader, a1, first)).toBe('merhaba');
    const ratchetKeys = new Set<string>();
    for (let round = 0; round < 4; round++) {
      const reply = await send(b1, [a1], `yanıt ${round}`);
      expect(await open(a1, b1, reply)).toBe(`yanıt ${round}`);
      const again = await send(a1, [b1], `tekrar ${round}`);
      expect(await open(b1, a1, again)).toBe(`tekrar ${round}`);
      ratchetKeys.add(JSON.parse(atob(again.slice(5))).t[b1.session.deviceId].h.dh as string);
    }
    expect(ratchetKeys.size).toBe(4);
  }, 60_000);

  it('hands a sender key to a 3-user group of 2 devices each and every device reads it', async () => {
    const conv = conversation();
    for (const sender of clients) {
      const others = clients.filter((c) => c !== sender);
      const { content, devices } = await prepareSenderKey(sender.ctx, conv.id, sender.session.deviceId, others.map((c) => c.session.deviceId));
      expect(content).not.toBeNull();
      for (const batch of distributionBatches(devices, conv.seal_keys ?? [])) {
        const targets = batch.devices.map((id) => byDevice.get(id)).filter((c): c is Client => c !== undefined);
        const envelope = await send(sender, targets, JSON.stringify(content));
        for (const target of targets) {
          const received = JSON.parse(await open(target, sender, envelope)) as unknown;
          expect(await acceptDistribution(target.ctx, conv.id, sender.session.deviceId, sender.session.userId, received)).toBe(true);
        }
        await markDistributed(sender.ctx, conv.id, batch.devices);
      }
      const text = await groupEncrypt(sender.ctx, conv.id, sender.session.deviceId, `grup: ${sender.session.deviceId}`);
      for (const reader of others) {
        const opened = await groupDecrypt(reader.ctx, conv.id, text, { userId: sender.session.userId, deviceId: sender.session.deviceId });
        expect(opened.plaintext).toBe(`grup: ${sender.session.deviceId}`);
      }
    }
  }, 120_000);
});
