/** Which storage keys are kept only in the encrypted vault record. */

const sensitiveKeys = new Set(['calandra.identity', 'calandra.signing', 'calandra.prekeys']);
const sensitivePrefixes = ['calandra.ratchet.', 'tavu.history.v1.', 'tavu.sched.'];

export const historyPrefix = 'tavu.history.v1.';
export const legacyHistoryPrefix = 'calandra.history.v1.';

export function isVaultKey(key: string): boolean {
  return sensitiveKeys.has(key) || sensitivePrefixes.some((p) => key.startsWith(p));
}
