import { SessionRequestBoundaryError } from '../api/errors';
import { isAdminSession, loadSession, type Session } from './record';

/**
 * The access token a request made for `held` may use: the newest stored token of the same
 * user and device, so a screen holding an old copy never acts for another account or device.
 */
export function boundaryToken(held: Session): string {
  if (isAdminSession(held)) {
    if (held.access_token === '') throw new SessionRequestBoundaryError('session_missing');
    return held.access_token;
  }
  const stored = loadSession();
  if (stored === null || stored.access_token === '' || stored.user.id === '' || stored.device_id === '') {
    throw new SessionRequestBoundaryError('session_missing');
  }
  if (stored.user.id !== held.user.id || stored.device_id !== held.device_id || isAdminSession(stored)) {
    throw new SessionRequestBoundaryError('session_changed');
  }
  return stored.access_token;
}
