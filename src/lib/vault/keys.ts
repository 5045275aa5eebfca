import { IDENTITY_KEY, PREKEYS_KEY, RATCHET_PREFIX, SIGNING_KEY } from '../crypto/storageKeys';

/** Which storage keys are kept only in the encrypted vault record. */

const sensitiveKeys = new Set([IDENTITY_KEY, SIGNING_KEY, PREKEYS_KEY]);

export const historyPrefix = 'tavu.history.v1.';
export const legacyHistoryPrefix = 'calandra.history.v1.';
const scheduledPrefix = 'tavu.sched.';

const sensitivePrefixes = [RATCHET_PREFIX, historyPrefix, scheduledPrefix];

export function isVaultKey(key: string): boolean {
  return sensitiveKeys.has(key) || sensitivePrefixes.some((p) => key.startsWith(p));
}
