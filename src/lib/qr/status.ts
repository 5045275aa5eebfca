import { parseSession, type Session } from '../session/record';

export const linkKeyMode = 'device-local-v1';

export type LinkOutcome = { kind: 'waiting' } | { kind: 'signed-in'; session: Session } | { kind: 'mismatch' };

/**
 * Judges a status answer on the new device. A session is taken only for the key this device sent,
 * which must still be its identity key, and never from an answer that carries a private key.
 */
export function linkOutcome(answer: unknown, sentKey: string, currentKey: string): LinkOutcome {
  const record = typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>) : {};
  if (record['status'] !== 'approved') return { kind: 'waiting' };
  const session = parseSession(record);
  if (session === null) return { kind: 'waiting' };
  const keyed = record['key_mode'] === linkKeyMode && record['identity_pubkey'] === sentKey && currentKey === sentKey;
  if (!keyed || 'identity_priv' in record) return { kind: 'mismatch' };
  return { kind: 'signed-in', session: { access_token: session.access_token, refresh_token: session.refresh_token, user: session.user, device_id: session.device_id } };
}
