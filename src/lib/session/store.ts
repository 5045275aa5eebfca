import { flushPendingLogouts, dequeueLogout, queueLogout } from '../accounts/pendingLogouts';
import { slotLabelFor, updateCurrentSlotIdentity } from '../accounts/slots';
import { callEndpoint, directEndpoints, type DeviceFields } from '../api/endpoints';
import { ApiError, errorText, isAuthFailure } from '../api/errors';
import { deviceName, platformCode } from '../api/platform';
import { isAdminRoute } from '../routing/route';
import { loadVault } from '../vault';
import { accountKeys } from './accountKeys';
import { forgetRotation } from './handover';
import { sessionKey } from './keys';
import { clearLocalTraces } from './localTraces';
import { postSignInSetup } from './postSignIn';
import { isAdminSession, loadSession, saveSession, sessionFromSignIn, type Session, type User } from './record';
import { refreshSession } from './refresh';

export interface SessionState {
  session: Session | null;
  booting: boolean;
  error: string | null;
}

/** Fixed texts of the session store. */
export const sessionTexts = {
  loginFailed: 'Giriş başarısız',
  registerFailed: 'Kayıt başarısız',
  phoneFailed: 'Kod doğrulanamadı',
  logoutFailed: 'Çıkış tamamlanamadı; bağlantını kontrol edip tekrar dene',
  logoutQueued: 'Çıkış bu cihazda tamamlandı. Canlı konumların bağlantı gelir gelmez sunucuda da kapatılacak.',
  badAnswer: 'Sunucudan beklenmeyen yanıt',
} as const;

const retryDelayMs = 60_000;

/** Sends one owed logout; the service's 2xx or 401 both settle it, anything else keeps it queued. */
export async function sendLogout(refreshToken: string): Promise<void> {
  try {
    await callEndpoint(directEndpoints.authLogout, { params: {}, body: { refresh_token: refreshToken }, token: undefined, extras: {} });
  } catch (error) {
    if (error instanceof ApiError && error.status === 401) return;
    throw error;
  }
}

/** The device fields every sign-in request carries; the identity key is left out when it cannot be read now. */
export async function signInFields(): Promise<DeviceFields> {
  const platform = platformCode();
  const fields: DeviceFields = { platform, device_name: deviceName(platform) };
  // Keys that cannot be read now (another tab owns them, or the vault is unreadable) must not
  // block signing in; the owner publishes them after sign-in.
  const identity = await accountKeys()
    ?.identityPublicKey()
    .catch(() => null);
  if (typeof identity === 'string') fields.identity_pubkey = identity;
  return fields;
}

type Listener = () => void;

export class SessionStore {
  private state: SessionState = { session: null, booting: true, error: null };
  private readonly listeners = new Set<Listener>();
  private retryTimer: ReturnType<typeof setTimeout> | null = null;

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = (): SessionState => this.state;

  private publish(next: Partial<SessionState>): void {
    this.state = { ...this.state, ...next };
    const user = this.state.session?.user;
    if (next.session && user && !isAdminRoute()) updateCurrentSlotIdentity(slotLabelFor(user.display_name, user.username), user.id);
    for (const listener of this.listeners) listener();
  }

  private signedOut(): void {
    this.cancelRetry();
    this.publish({ session: null, booting: false });
  }

  private cancelRetry(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private scheduleRetry(): void {
    this.retryTimer ??= setTimeout(() => {
      this.retryTimer = null;
      void this.refresh();
    }, retryDelayMs);
  }

  flushLogouts(): Promise<number> {
    return flushPendingLogouts(sendLogout);
  }

  async boot(): Promise<void> {
    void this.flushLogouts();
    if (isAdminRoute()) {
      // The console's own sign-in comes with the console; until then the route starts signed out.
      this.signedOut();
      return;
    }
    await loadVault();
    const stored = loadSession();
    if (stored === null) {
      this.signedOut();
      return;
    }
    try {
      const outcome = await refreshSession(stored);
      if (outcome.kind === 'signed-out') {
        this.signedOut();
        return;
      }
      await postSignInSetup(outcome.session);
      this.publish({ session: outcome.session, booting: false });
    } catch (error) {
      const current = loadSession();
      if (current === null) this.signedOut();
      else if (current.refresh_token !== stored.refresh_token) {
        await postSignInSetup(current);
        this.publish({ session: current, booting: false });
      } else if (isAuthFailure(error)) {
        saveSession(null);
        this.signedOut();
      } else {
        // Offline or the service is down: work from the caches and try again later.
        this.publish({ session: current, booting: false });
        this.scheduleRetry();
      }
    }
  }

  async refresh(): Promise<void> {
    const held = this.state.session;
    if (held === null || isAdminSession(held)) return;
    try {
      const outcome = await refreshSession(held);
      if (outcome.kind === 'signed-out') {
        this.signedOut();
        return;
      }
      this.cancelRetry();
      this.publish({ session: outcome.session });
    } catch (error) {
      const current = loadSession();
      if (current === null) this.signedOut();
      else if (current.refresh_token !== held.refresh_token) this.publish({ session: current });
      else if (isAuthFailure(error)) await this.logout();
      else this.scheduleRetry();
    }
  }

  private async signIn(send: (fields: DeviceFields) => Promise<unknown>, fallback: string): Promise<Session> {
    try {
      await loadVault();
      const session = sessionFromSignIn(await send(await signInFields()));
      if (session === null) throw new Error(sessionTexts.badAnswer);
      saveSession(session);
      await postSignInSetup(session);
      this.cancelRetry();
      this.publish({ session, error: null, booting: false });
      return session;
    } catch (error) {
      this.publish({ error: errorText(error, fallback) });
      throw error;
    }
  }

  /** `totpCode` is sent once the service has asked for a second factor ("totp_required"). */
  login(username: string, password: string, totpCode?: string): Promise<Session> {
    const second = totpCode !== undefined && totpCode !== '' ? { totp_code: totpCode } : {};
    return this.signIn(
      (fields) =>
        callEndpoint(directEndpoints.authLogin, { params: {}, body: { username, password, ...second, ...fields }, token: undefined, extras: {} }),
      sessionTexts.loginFailed,
    );
  }

  register(username: string, password: string, displayName: string, email: string, emailCode: string): Promise<Session> {
    const body = { username, password, display_name: displayName, email, email_code: emailCode };
    return this.signIn(
      (fields) => callEndpoint(directEndpoints.authRegister, { params: {}, body: { ...body, ...fields }, token: undefined, extras: {} }),
      sessionTexts.registerFailed,
    );
  }

  /** Phone sign-in: `send` posts the verification (service code or Firebase token) with the device fields. */
  phoneLogin(send: (fields: DeviceFields) => Promise<unknown>): Promise<Session> {
    return this.signIn(send, sessionTexts.phoneFailed);
  }

  async applySession(session: Session): Promise<void> {
    if (isAdminSession(session)) {
      this.publish({ session, booting: false });
      return;
    }
    saveSession(session);
    this.publish({ session, booting: false, error: null });
    await loadVault();
    await postSignInSetup(session);
  }

  updateUser(user: User): void {
    const held = this.state.session;
    if (held === null) return;
    const session = { ...held, user };
    saveSession(session);
    this.publish({ session });
  }

  async logout(): Promise<void> {
    this.cancelRetry();
    const held = this.state.session;
    if (held === null) {
      await this.flushLogouts();
      return;
    }
    if (isAdminSession(held)) {
      this.signedOut();
      return;
    }
    const queued = queueLogout(held.refresh_token);
    if (!queued) {
      try {
        await sendLogout(held.refresh_token);
      } catch (error) {
        this.publish({ error: errorText(error, sessionTexts.logoutFailed) });
        return;
      }
    }
    await clearLocalTraces(held.user.id);
    saveSession(null);
    await forgetRotation();
    this.publish({ session: null, booting: false, error: null });
    if (!queued) return;
    try {
      await sendLogout(held.refresh_token);
      dequeueLogout(held.refresh_token);
    } catch {
      this.publish({ error: sessionTexts.logoutQueued });
    }
  }

  /** Another tab changed the stored session. */
  adoptStoredChange(reload: () => void): void {
    if (isAdminRoute()) return;
    const held = this.state.session;
    const stored = loadSession();
    if (stored !== null) {
      if (held === null || (stored.user.id === held.user.id && stored.device_id === held.device_id)) {
        this.cancelRetry();
        this.publish({ session: stored, booting: false });
      } else {
        this.signedOut();
        reload();
      }
    } else if (held !== null) {
      this.signedOut();
    }
  }

  /** Listens for the other tabs' session changes and for the network coming back. */
  watch(target: Window): () => void {
    const onStorage = (event: StorageEvent) => {
      if (event.key === sessionKey || event.key === null) this.adoptStoredChange(() => target.location.reload());
    };
    const onOnline = () => void this.flushLogouts();
    target.addEventListener('storage', onStorage);
    target.addEventListener('online', onOnline);
    return () => {
      target.removeEventListener('storage', onStorage);
      target.removeEventListener('online', onOnline);
    };
  }
}

/** The page's one session store. */
export const sessionStore = new SessionStore();
