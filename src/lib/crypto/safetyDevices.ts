import type { ConversationKeys, SealKeyEntry } from './conversationKeys';
import type { SafetyDevice } from './safetyRecords';

function safetyDevice(entry: SealKeyEntry, identity: string): SafetyDevice {
  const device: SafetyDevice = { deviceId: entry.device_id, identity };
  if (entry.platform) device.platform = entry.platform;
  if (entry.created_at) device.addedAt = entry.created_at;
  return device;
}

/**
 * The peer's signed-in devices that have keys, in the key list's order (oldest first); the peer's
 * one key when the list names no device of theirs (an older client keeps one key per account).
 */
export function peerSafetyDevices(conversation: ConversationKeys): SafetyDevice[] {
  const peer = conversation.peer;
  if (!peer) return [];
  const devices = new Map<string, SafetyDevice>();
  for (const entry of conversation.seal_keys ?? []) {
    if (entry.user_id !== peer.id || entry.device_id === entry.user_id || !entry.identity_pubkey || entry.live === false) continue;
    if (!devices.has(entry.device_id)) devices.set(entry.device_id, safetyDevice(entry, entry.identity_pubkey));
  }
  if (devices.size > 0) return [...devices.values()];
  return peer.identity_pubkey ? [{ deviceId: peer.id, identity: peer.identity_pubkey }] : [];
}

/** This device with the key it holds, labelled as the key list names it (else by the platform it runs on). */
export function ownSafetyDevice(conversation: ConversationKeys, own: { userId: string; deviceId: string; identity: string; platform: string }): SafetyDevice {
  const entry = (conversation.seal_keys ?? []).find((e) => e.user_id === own.userId && e.device_id === own.deviceId);
  return { platform: own.platform, ...(entry ? safetyDevice(entry, own.identity) : { deviceId: own.deviceId, identity: own.identity }) };
}
