import { describe, expect, it } from 'vitest';
import type { ConversationKeys, SealKeyEntry } from './conversationKeys';
import { ownSafetyDevice, peerSafetyDevices } from './safetyDevices';

const entry = (user: string, device: string, fields: Partial<SealKeyEntry> = {}): SealKeyEntry => ({ user_id: user, device_id: device, identity_pubkey: `K-${device}`, live: true, v2: true, ...fields });

describe('the devices a secret chat’s safety numbers are for', () => {
  it.each<[string, SealKeyEntry[], string[]]>([
    ['each signed-in device of the peer, in the list’s order', [entry('me', 'm1'), entry('ayla', 'a1'), entry('ayla', 'a2', { platform: 'linux' })], ['a1', 'a2']],
    ['not a signed-out device, one without a key, or one listed twice', [entry('ayla', 'a1', { live: false }), entry('ayla', 'a2', { identity_pubkey: '' }), entry('ayla', 'a3'), entry('ayla', 'a3')], ['a3']],
    ['the peer’s one key when the list names no device of theirs', [entry('ayla', 'ayla')], ['ayla']],
  ])('%s', (_case, sealKeys, devices) => {
    const conversation: ConversationKeys = { id: 'c1', type: 'secret', peer: { id: 'ayla', identity_pubkey: 'K-account' }, seal_keys: sealKeys };
    expect(peerSafetyDevices(conversation).map((d) => d.deviceId)).toEqual(devices);
  });

  it('labels each device by platform and when it was added, and this device by the platform it runs on until the list names it', () => {
    const listed = entry('me', 'm1', { platform: 'windows', created_at: '2026-03-01T00:00:00.000Z', identity_pubkey: 'stale' });
    const conversation: ConversationKeys = { id: 'c1', type: 'secret', peer: { id: 'ayla' }, seal_keys: [listed, entry('ayla', 'a1', { platform: 'web', created_at: '2026-03-02T00:00:00.000Z' })] };
    expect(peerSafetyDevices(conversation)).toEqual([{ deviceId: 'a1', identity: 'K-a1', platform: 'web', addedAt: '2026-03-02T00:00:00.000Z' }]);
    const own = { userId: 'me', deviceId: 'm1', identity: 'K-mine', platform: 'linux' };
    expect(ownSafetyDevice(conversation, own)).toEqual({ deviceId: 'm1', identity: 'K-mine', platform: 'windows', addedAt: '2026-03-01T00:00:00.000Z' });
    expect(ownSafetyDevice({ ...conversation, seal_keys: [] }, own)).toEqual({ deviceId: 'm1', identity: 'K-mine', platform: 'linux' });
  });
});
