/// <reference types="node" />
// Sign-up through the real api client and session store against the real service: the identity
// goes with the registration, the bundle is published from the vault, and the log lists the key.
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { useMemorySlots } from '../../accounts/testing/memorySlots';
import { serviceBase } from '../../api/addresses';
import { installPlainBrowser } from '../../desktop/testing/fakeHostBridge';
import { checkBinding, pinKey } from '../../kt/checkBinding';
import { MemoryPins } from '../../kt/testing/fakeLog';
import { setAccountKeys } from '../../session/accountKeys';
import { apiFor } from '../../session/apiFor';
import { SessionStore } from '../../session/store';
import { profile } from '../../vault/testing/vaultProfile';
import { acceptedPqPrekey, verifySignedPrekey } from '../bundle';
import { toBase64 } from '../bytes';
import { identityKey } from '../identity';
import { publishAfterSignIn } from '../keyPublishing';
import { systemRandom } from '../primitives';
import { FakeLocks } from '../testing/fakeLocks';
import { MemorySecretStore } from '../testing/memorySecretStore';
import { keyEndpoints, ktEndpoints, registerUser, type RunningService, startService } from '../testing/serviceClient';
import { startKeyDuties } from './keyDuties';
import { installPageCrypto } from './pageCrypto';
import { ktApiFor } from './serviceEndpoints';

const binary = process.env.TAVU_SERVICE_BIN ?? fileURLToPath(new URL('../../../../build/service/tavu-service', import.meta.url));

afterEach(() => setAccountKeys(null));

/** Points the api client's requests at the test service and keeps each request body by path. */
function routeTo(base: string): Map<string, unknown> {
  const bodies = new Map<string, unknown>();
  const realFetch = globalThis.fetch;
  const configured = serviceBase();
  vi.stubGlobal('fetch', (input: string, init: RequestInit = {}) => {
    const url = String(input).replace(configured, base);
    if (typeof init.body === 'string') bodies.set(new URL(url).pathname, JSON.parse(init.body) as unknown);
    return realFetch(url, init);
  });
  return bodies;
}

describe.skipIf(!existsSync(binary))('keys of a new account over the real service', () => {
  let service: RunningService;

  beforeAll(async () => {
    service = await startService(binary);
  }, 30_000);

  afterAll(() => service?.stop());

  it('registers with the identity, publishes the bundle and passes the log checks through the api client', async () => {
    installPlainBrowser();
    useMemorySlots();
    const vault = (await profile()).tab();
    const page = installPageCrypto({ locks: new FakeLocks().asLockManager(), slot: 0, vault });
    const bodies = routeTo(service.base);

    const email = 'defne@example.test';
    const sent = await fetch(`${service.base}/v1/auth/email/send`, { method: 'POST', body: JSON.stringify({ email }) });
    const { dev_code: code } = (await sent.json()) as { dev_code: string };
    const session = await new SessionStore().register('defne', 'parola-123456', 'Defne', email, code);

    const identity = toBase64((await identityKey(page.ctx)).publicKey);
    expect((bodies.get('/v1/auth/register') as { identity_pubkey?: string }).identity_pubkey).toBe(identity);
    expect(await apiFor(session).keysStatus()).toMatchObject({ one_time_remaining: 100 });

    const peer = await registerUser(service.base, 'emre');
    const bundle = (await keyEndpoints(peer).deviceBundles(session.user.id)).find((b) => b.device_id === session.device_id);
    expect(bundle?.identity_pubkey).toBe(identity);
    expect(bundle && verifySignedPrekey(bundle)).toBe(true);
    expect(bundle && acceptedPqPrekey(bundle)).not.toBeNull();
    const own = { userId: session.user.id, deviceId: session.device_id, identity, ...(bundle?.signing_pubkey ? { signing: bundle.signing_pubkey } : {}) };
    expect(await checkBinding({ observer: peer.userId, api: ktEndpoints(peer), pins: new MemoryPins() }, own)).toEqual({ ok: true });

    // The same checks through this client's own api: the proof and head first, then, once the
    // peer's keys have grown the log, the consistency proof from the pinned head.
    const pins = new MemoryPins();
    const ownLog = { observer: session.user.id, api: ktApiFor(apiFor(session)), pins };
    expect(await checkBinding(ownLog, own)).toEqual({ ok: true });
    const pinnedBefore = pins.getItem(pinKey(session.user.id));
    expect(await publishAfterSignIn({ store: new MemorySecretStore(), random: systemRandom }, keyEndpoints(peer))).toBe(true);
    expect(await checkBinding(ownLog, own)).toEqual({ ok: true });
    expect(pins.getItem(pinKey(session.user.id))).not.toBe(pinnedBefore);

    const api = apiFor(session);
    const mine = vi.fn(() => api.ktMine());
    const notify = vi.fn();
    const stop = startKeyDuties({ ctx: page.ctx, api: { ...api, ktMine: mine }, deviceId: session.device_id, owned: page.ownership.ready, notify });
    await vi.waitFor(() => expect(mine).toHaveResolved(), { timeout: 10_000 });
    stop();
    expect(notify).not.toHaveBeenCalled();
    // The peer's fetch took one; sending the same bundle again must not hand it out twice.
    expect(await api.keysStatus()).toMatchObject({ one_time_remaining: 99 });
  }, 60_000);
});
