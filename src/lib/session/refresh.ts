import { apiRequest } from '../api/request';
import { underCrossTabLock } from './locks';
import { recordRotation, rotatedFrom } from './handover';
import { loadSession, parseSession, saveSession, type Session } from './record';

const refreshLockName = 'tavu.session.refresh';

export type RefreshOutcome =
  | { kind: 'signed-out' }
  | { kind: 'adopted'; session: Session }
  | { kind: 'refreshed'; session: Session };

let running: Promise<RefreshOutcome> | null = null;

/**
 * Renews `captured` once across all tabs: a tab that waited for the lock finds the token already
 * rotated and adopts the stored session instead of sending the old token again.
 */
export function refreshSession(captured: Session): Promise<RefreshOutcome> {
  running ??= underCrossTabLock(refreshLockName, () => renew(captured)).finally(() => {
    running = null;
  });
  return running;
}

async function renew(captured: Session): Promise<RefreshOutcome> {
  const before = loadSession();
  if (before === null) return { kind: 'signed-out' };
  if (before.refresh_token !== captured.refresh_token) return { kind: 'adopted', session: before };
  const handed = await rotatedFrom(captured.refresh_token);
  if (handed !== null) {
    saveSession(handed);
    return { kind: 'adopted', session: handed };
  }
  const answer = await apiRequest('/v1/auth/refresh', { method: 'POST', body: { refresh_token: captured.refresh_token } });
  const renewed = parseSession(answer);
  if (renewed === null) throw new Error('refresh answer without a session');
  const after = loadSession();
  if (after === null) return { kind: 'signed-out' };
  if (after.refresh_token !== captured.refresh_token) return { kind: 'adopted', session: after };
  saveSession(renewed);
  await recordRotation(captured.refresh_token, renewed);
  return { kind: 'refreshed', session: renewed };
}
