import { isLogoutPending } from '../accounts/pendingLogouts';
import { localStore } from '../storage/local';
import { sessionKey } from './keys';

/** The service's user record; fields other Parts read are typed, the rest is kept as sent. */
export interface User {
  id: string;
  username: string;
  display_name: string;
  email?: string;
  is_admin?: boolean;
  credentials_set?: boolean;
  credentials_expired?: boolean;
  credentials_until?: string;
  [field: string]: unknown;
}

export interface Session {
  access_token: string;
  /** Empty for an administrator session. */
  refresh_token: string;
  user: User;
  device_id: string;
  auth_mode?: 'admin_cookie';
}

export function isAdminSession(session: Session): boolean {
  return session.auth_mode === 'admin_cookie';
}

const isText = (v: unknown): v is string => typeof v === 'string';

export function parseUser(value: unknown): User | null {
  if (typeof value !== 'object' || value === null) return null;
  const user = value as Record<string, unknown>;
  if (!isText(user['id'])) return null;
  return {
    ...user,
    id: user['id'],
    username: isText(user['username']) ? user['username'] : '',
    display_name: isText(user['display_name']) ? user['display_name'] : '',
  };
}

/** A session record from JSON text or a parsed value; null when it is not one. */
export function parseSession(value: unknown): Session | null {
  let record = value;
  if (typeof value === 'string') {
    try {
      record = JSON.parse(value) as unknown;
    } catch {
      return null;
    }
  }
  if (typeof record !== 'object' || record === null) return null;
  const s = record as Record<string, unknown>;
  const user = parseUser(s['user']);
  if (!isText(s['access_token']) || !isText(s['refresh_token']) || !isText(s['device_id']) || user === null) return null;
  const session: Session = { access_token: s['access_token'], refresh_token: s['refresh_token'], user, device_id: s['device_id'] };
  if (s['auth_mode'] === 'admin_cookie') session.auth_mode = 'admin_cookie';
  return session;
}

/** The stored user session; an administrator session or one whose logout is still owed is deleted and reads as none. */
export function loadSession(): Session | null {
  const text = localStore.get(sessionKey);
  if (text === null) return null;
  const session = parseSession(text);
  if (session === null) return null;
  if (isAdminSession(session) || isLogoutPending(session.refresh_token)) {
    localStore.remove(sessionKey);
    return null;
  }
  return session;
}

export function saveSession(session: Session | null): void {
  if (session === null) localStore.remove(sessionKey);
  else if (!isAdminSession(session)) localStore.set(sessionKey, JSON.stringify(session));
}

/** The session a sign-in answer describes: {access_token, refresh_token, user, device: {id}}. */
export function sessionFromSignIn(answer: unknown): Session | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const a = answer as Record<string, unknown>;
  const device = a['device'] as { id?: unknown } | undefined;
  return parseSession({ ...a, device_id: device?.id });
}
