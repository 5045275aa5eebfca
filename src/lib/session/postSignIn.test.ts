import { afterEach, describe, expect, it, vi } from 'vitest';
import { useMemorySlots } from '../accounts/testing/memorySlots';
import { installPlainBrowser } from '../desktop/testing/fakeHostBridge';
import { type AccountKeys, setAccountKeys } from './accountKeys';
import { SessionStore } from './store';
import { fakeService, sessionFor } from './testing/fakeService';

afterEach(() => setAccountKeys(null));

/** Keys whose identity is "id-<generation>"; a reset starts the next generation. */
function keys(options: { resetFails?: boolean; unreadable?: boolean } = {}) {
  let generation = 1;
  const provider: AccountKeys = {
    identityPublicKey: vi.fn(async () => {
      if (options.unreadable) throw new Error('vault record unreadable');
      return `id-${generation}`;
    }),
    resetIdentity: vi.fn(async () => {
      if (options.resetFails) throw new Error('encryption state owned by another tab');
      generation += 1;
    }),
    prekeyBundle: vi.fn(async (count: number) => {
      if (options.unreadable) throw new Error('vault record unreadable');
      return { identity_pubkey: `id-${generation}`, count };
    }),
  };
  setAccountKeys(provider);
  return provider;
}

const signInAnswer = { body: { ...sessionFor('u1', 'r1'), device_id: undefined, device: { id: 'd-u1' } } };

function signInWith(me: unknown) {
  installPlainBrowser();
  useMemorySlots();
  return fakeService({
    'POST /v1/auth/login': () => signInAnswer,
    'GET /v1/me': () => ({ body: me }),
  });
}

const keyRequests = (seen: { method: string; path: string; body: unknown }[]) =>
  seen.filter((r) => r.method === 'PUT').map((r) => [r.path, r.body]);

describe('keys at sign-in', () => {
  it('sends the identity with the sign-in and then publishes it with a full bundle', async () => {
    const seen = signInWith({});
    keys();
    await new SessionStore().login('u1', 'pw');
    expect((seen[0]?.body as { identity_pubkey?: string }).identity_pubkey).toBe('id-1');
    expect(keyRequests(seen)).toEqual([
      ['/v1/me/keys', { identity_pubkey: 'id-1' }],
      ['/v1/keys', { identity_pubkey: 'id-1', count: 100 }],
    ]);
  });

  it('publishes a new identity when the service asks for a rotation', async () => {
    const seen = signInWith({ rotate_identity: true });
    const provider = keys();
    await new SessionStore().login('u1', 'pw');
    expect(provider.resetIdentity).toHaveBeenCalledTimes(1);
    expect(keyRequests(seen)).toEqual([
      ['/v1/me/keys', { identity_pubkey: 'id-2' }],
      ['/v1/keys', { identity_pubkey: 'id-2', count: 100 }],
    ]);
  });

  it('publishes nothing when the rotation cannot be done here, so the service keeps asking', async () => {
    const seen = signInWith({ rotate_identity: true });
    keys({ resetFails: true });
    await new SessionStore().login('u1', 'pw');
    expect(keyRequests(seen)).toEqual([]);
  });

  it('signs in without an identity when the keys cannot be read', async () => {
    const seen = signInWith({});
    keys({ unreadable: true });
    const session = await new SessionStore().login('u1', 'pw');
    expect(session.device_id).toBe('d-u1');
    expect(seen[0]?.body).not.toHaveProperty('identity_pubkey');
    expect(keyRequests(seen)).toEqual([]);
  });
});
