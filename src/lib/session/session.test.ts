import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it, vi } from 'vitest';
import { isLogoutPending, queueLogout } from '../accounts/pendingLogouts';
import { useMemorySlots } from '../accounts/testing/memorySlots';
import { ApiError, SessionRequestBoundaryError } from '../api/errors';
import { installPlainBrowser } from '../desktop/testing/fakeHostBridge';
import { apiFor } from './apiFor';
import { loadSession, saveSession } from './record';
import { refreshSession } from './refresh';
import { SessionStore } from './store';
import { fakeService, sessionFor } from './testing/fakeService';

function signedIn(session = sessionFor('u1', 'r1')) {
  installPlainBrowser();
  const stores = useMemorySlots();
  stores.local.setItem('tavu.session', JSON.stringify(session));
  return { ...stores, session };
}

const rotated = (refresh: string) => ({ body: { ...sessionFor('u1', refresh) } });
const quietSetup = { 'GET /v1/me': () => ({ body: {} }) };

describe('stored session', () => {
  it.each([
    ['unparsable text', '{', true],
    ['an administrator session', JSON.stringify({ ...sessionFor('u1', ''), auth_mode: 'admin_cookie' }), false],
  ])('reads %s as none', (_case, text, kept) => {
    const { local } = useMemorySlots();
    local.setItem('tavu.session', text);
    expect(loadSession()).toBeNull();
    expect(local.getItem('tavu.session') !== null).toBe(kept);
  });

  it('drops a session whose refresh token is queued for logout', () => {
    signedIn();
    queueLogout('r1');
    expect(loadSession()).toBeNull();
  });

  it('never stores an administrator session', () => {
    const { local } = useMemorySlots();
    saveSession({ ...sessionFor('u1', ''), auth_mode: 'admin_cookie' });
    expect(local.entries()).toEqual({});
  });
});

describe('refreshSession', () => {
  it('sends one refresh for concurrent callers and saves the new session', async () => {
    const { session } = signedIn();
    const seen = fakeService({ 'POST /v1/auth/refresh': () => rotated('r2') });
    const [a, b] = await Promise.all([refreshSession(session), refreshSession(session)]);
    expect(seen.filter((r) => r.path === '/v1/auth/refresh')).toHaveLength(1);
    expect(a).toEqual({ kind: 'refreshed', session: sessionFor('u1', 'r2') });
    expect(b).toEqual(a);
    expect(loadSession()?.refresh_token).toBe('r2');
  });

  it('adopts a rotation made by another tab whose new token has not reached this tab’s storage yet', async () => {
    const { local, session } = signedIn();
    vi.stubGlobal('indexedDB', new IDBFactory());
    const seen = fakeService({ 'POST /v1/auth/refresh': () => rotated('r2') });
    await refreshSession(session);
    local.setItem('tavu.session', JSON.stringify(session));
    expect(await refreshSession(session)).toEqual({ kind: 'adopted', session: sessionFor('u1', 'r2') });
    expect(seen).toHaveLength(1);
    expect(loadSession()?.refresh_token).toBe('r2');
  });

  it('adopts what another tab stored instead of sending the old token', async () => {
    const { local, session } = signedIn();
    local.setItem('tavu.session', JSON.stringify(sessionFor('u1', 'r9')));
    const seen = fakeService({});
    expect(await refreshSession(session)).toEqual({ kind: 'adopted', session: sessionFor('u1', 'r9') });
    expect(seen).toEqual([]);
  });
});

describe('apiFor', () => {
  it('uses the newest stored token of the same user and device', async () => {
    const { local, session } = signedIn();
    local.setItem('tavu.session', JSON.stringify(sessionFor('u1', 'r2')));
    const seen = fakeService({ 'GET /v1/conversations/a%2Fb%3Fc/messages': () => ({ body: { messages: [] } }) });
    await apiFor(session).messages({ conv: 'a/b?c', before_seq: 40 });
    expect(seen[0]?.path).toBe('/v1/conversations/a%2Fb%3Fc/messages?before_seq=40');
    expect(seen[0]?.headers['Authorization']).toBe('Bearer a-r2');
  });

  it.each([
    ['another device', () => sessionFor('u1', 'r2', 'd-other'), 'session_changed'],
    ['another user', () => sessionFor('u2', 'r2'), 'session_changed'],
    ['no stored session', () => null, 'session_missing'],
  ])('refuses a request after the store switched to %s, without sending it', async (_case, stored, code) => {
    const { session } = signedIn();
    saveSession(stored());
    const seen = fakeService({});
    const failure = apiFor(session).me().catch((e: unknown) => e);
    expect(await failure).toBeInstanceOf(SessionRequestBoundaryError);
    expect(((await failure) as SessionRequestBoundaryError).code).toBe(code);
    expect(seen).toEqual([]);
  });

  it('chooses the method of a two-way row and sends the step-up token', async () => {
    const { session } = signedIn();
    const seen = fakeService({});
    const api = apiFor(session);
    await Promise.allSettled([
      api.setStar({ msg: 'm1', on: true }),
      api.setStar({ msg: 'm1', on: false }),
      api.deletePasskey({ id: 'p 1' }, { stepUpToken: 'st' }),
    ]);
    expect(seen.map((r) => `${r.method} ${r.path}`)).toEqual(['PUT /v1/messages/m1/star', 'DELETE /v1/messages/m1/star', 'DELETE /v1/auth/passkeys/p%201']);
    expect(seen[2]?.headers['X-Step-Up-Token']).toBe('st');
  });
});

describe('session store boot', () => {
  it('starts signed out without a stored session', async () => {
    installPlainBrowser();
    useMemorySlots();
    fakeService({});
    const store = new SessionStore();
    await store.boot();
    expect(store.getState()).toEqual({ session: null, booting: false, error: null });
  });

  it('restores and refreshes a stored session, then labels the account slot', async () => {
    const { local } = signedIn();
    const seen = fakeService({ ...quietSetup, 'POST /v1/auth/refresh': () => rotated('r2') });
    const store = new SessionStore();
    await store.boot();
    expect(store.getState().session?.refresh_token).toBe('r2');
    expect(seen.map((r) => r.path)).toContain('/v1/me');
    expect(JSON.parse(local.getItem('tavu.accounts.v1') ?? '')).toEqual({ active: 0, slots: [{ slot: 0, label: 'U1 (@u1)', userId: 'u1' }] });
  });

  it('drops a session the service no longer accepts', async () => {
    const { local } = signedIn();
    fakeService({ 'POST /v1/auth/refresh': () => ({ status: 401, body: { error: { code: 'invalid_token', message: 'x' } } }) });
    const store = new SessionStore();
    await store.boot();
    expect(store.getState().session).toBeNull();
    expect(local.getItem('tavu.session')).toBeNull();
  });

  it('works offline with the stored session and retries after 60 seconds', async () => {
    const { session } = signedIn();
    let online = false;
    fakeService({ ...quietSetup, 'POST /v1/auth/refresh': () => (online ? rotated('r2') : 'offline') });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const store = new SessionStore();
      await store.boot();
      expect(store.getState()).toEqual({ session, booting: false, error: null });
      online = true;
      await vi.advanceTimersByTimeAsync(59_000);
      expect(store.getState().session?.refresh_token).toBe('r1');
      await vi.advanceTimersByTimeAsync(1_000);
      expect(store.getState().session?.refresh_token).toBe('r2');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('logout', () => {
  it('offline: signs out here, keeps the token queued and sends it once the network is back', async () => {
    const { local } = signedIn();
    local.setItem('tavu.draft.u1.c1', 'half a sentence');
    let online = false;
    const seen = fakeService({
      ...quietSetup,
      'POST /v1/auth/refresh': () => rotated('r1'),
      'POST /v1/auth/logout': () => (online ? { body: { ok: true } } : 'offline'),
    });
    const store = new SessionStore();
    await store.boot();
    await store.logout();
    expect(store.getState().session).toBeNull();
    expect(store.getState().error).toBe('Çıkış bu cihazda tamamlandı. Canlı konumların bağlantı gelir gelmez sunucuda da kapatılacak.');
    expect(local.getItem('tavu.session')).toBeNull();
    expect(local.getItem('tavu.draft.u1.c1')).toBeNull();
    expect(isLogoutPending('r1')).toBe(true);

    online = true;
    expect(await store.flushLogouts()).toBe(1);
    expect(isLogoutPending('r1')).toBe(false);
    expect(seen.filter((r) => r.path === '/v1/auth/logout').map((r) => r.body)).toEqual([{ refresh_token: 'r1' }, { refresh_token: 'r1' }]);
  });

  it.each([
    [200, false],
    [401, false],
    [503, true],
  ])('a queued logout answered %i stays queued: %s', async (status, stays) => {
    useMemorySlots();
    installPlainBrowser();
    queueLogout('old');
    fakeService({ 'POST /v1/auth/logout': () => ({ status, body: {} }) });
    await new SessionStore().flushLogouts();
    expect(isLogoutPending('old')).toBe(stays);
  });

  it('an expired session during refresh signs out', async () => {
    signedIn();
    let refreshes = 0;
    fakeService({
      ...quietSetup,
      'POST /v1/auth/refresh': () => (++refreshes === 1 ? rotated('r1') : { status: 401, body: {} }),
      'POST /v1/auth/logout': () => ({ status: 401, body: {} }),
    });
    const store = new SessionStore();
    await store.boot();
    expect(store.getState().session).not.toBeNull();
    await store.refresh();
    expect(store.getState().session).toBeNull();
    expect(isLogoutPending('r1')).toBe(false);
  });
});

describe('another tab changes the stored session', () => {
  it.each([
    ['a newer token of the same device is adopted', () => sessionFor('u1', 'r7'), 'r7', false],
    ['another account signs out here and reloads', () => sessionFor('u2', 'r7'), null, true],
    ['another device of the account reloads too', () => sessionFor('u1', 'r7', 'd-other'), null, true],
    ['a removed session signs out', () => null, null, false],
  ])('%s', async (_case, stored, token, reloads) => {
    signedIn();
    fakeService({ ...quietSetup, 'POST /v1/auth/refresh': () => rotated('r1') });
    const store = new SessionStore();
    await store.boot();
    saveSession(stored());
    const reload = vi.fn();
    store.adoptStoredChange(reload);
    expect(store.getState().session?.refresh_token ?? null).toBe(token);
    expect(reload.mock.calls.length > 0).toBe(reloads);
  });
});

describe('sign-in', () => {
  it('stores the answered session and shows a failure with the fallback', async () => {
    installPlainBrowser();
    useMemorySlots();
    const seen = fakeService({
      ...quietSetup,
      'POST /v1/auth/login': (r) =>
        (r.body as { password: string }).password === 'right'
          ? { body: { ...sessionFor('u1', 'r1'), device_id: undefined, device: { id: 'd-u1' } } }
          : { status: 401, body: { error: { code: 'bad_credentials', message: '' } } },
    });
    const store = new SessionStore();
    await expect(store.login('u1', 'wrong')).rejects.toBeInstanceOf(ApiError);
    expect(store.getState().error).toBe('Giriş başarısız');
    await store.login('u1', 'right');
    expect(loadSession()).toEqual(sessionFor('u1', 'r1'));
    expect(seen[0]?.body).toEqual({ username: 'u1', password: 'wrong', platform: 'web', device_name: 'Web Tavu' });
  });

  it('sends the second-factor code only once one is given, so an account that asks for it can sign in', async () => {
    installPlainBrowser();
    useMemorySlots();
    const seen = fakeService({
      ...quietSetup,
      'POST /v1/auth/login': (r) =>
        (r.body as { totp_code?: string }).totp_code === '123456'
          ? { body: { ...sessionFor('u1', 'r1'), device: { id: 'd-u1' } } }
          : { status: 401, body: { error: { code: 'totp_required', message: 'Code needed' } } },
    });
    const store = new SessionStore();
    await expect(store.login('u1', 'pw', '')).rejects.toMatchObject({ code: 'totp_required' });
    await store.login('u1', 'pw', '123456');
    expect(seen.filter((r) => r.path === '/v1/auth/login').map((r) => (r.body as { totp_code?: string }).totp_code)).toEqual([undefined, '123456']);
    expect(loadSession()?.user.id).toBe('u1');
  });
});
