// Every key-material storage name, written once.
export const IDENTITY_KEY = 'calandra.identity';
export const SIGNING_KEY = 'calandra.signing';
export const PREKEYS_KEY = 'calandra.prekeys';
export const RATCHET_PREFIX = 'calandra.ratchet.';

export function ratchetKey(sessionId: string): string {
  return RATCHET_PREFIX + sessionId;
}

export function initRecordKey(sessionId: string): string {
  return `${RATCHET_PREFIX}${sessionId}.init`;
}

export function ownSenderKeyKey(conversationId: string): string {
  return `${RATCHET_PREFIX}sk.out.${conversationId}`;
}

export function receivedSenderKeyKey(conversationId: string, senderDeviceId: string, chainId: string): string {
  return `${RATCHET_PREFIX}sk.in.${conversationId}.${senderDeviceId}.${chainId}`;
}

export function deviceSessionId(deviceId: string): string {
  return `dev:${deviceId}`;
}
