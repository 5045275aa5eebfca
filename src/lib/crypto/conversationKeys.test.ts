import { describe, expect, it } from 'vitest';
import { type ConversationKeys, type SealKeyEntry, withDeviceKey } from './conversationKeys';

const listed: SealKeyEntry = { user_id: 'ayla', device_id: 'a1', identity_pubkey: 'K1', live: true, v2: true };
const linked: SealKeyEntry = { ...listed, device_id: 'a2', identity_pubkey: 'K2' };
const chat: ConversationKeys = { id: 'c1', type: 'secret', peer: { id: 'ayla' }, seal_keys: [listed] };

describe('adding a device found later to a conversation’s key list', () => {
  it.each<[string, ConversationKeys, SealKeyEntry, SealKeyEntry[] | 'unchanged']>([
    ['a member’s new device is added', chat, linked, [listed, linked]],
    ['a group member’s too', { id: 'g1', type: 'group', members: [{ id: 'ayla' }], seal_keys: [] }, linked, [linked]],
    ['a device already listed is not added twice', chat, { ...listed }, 'unchanged'],
    ['a device of someone outside the conversation is not added', chat, { ...linked, user_id: 'bora' }, 'unchanged'],
    ['a conversation without a key list keeps none', { id: 'c1', type: 'secret', peer: { id: 'ayla' } }, linked, 'unchanged'],
  ])('%s', (_case, conversation, entry, expected) => {
    const result = withDeviceKey(conversation, entry);
    if (expected === 'unchanged') expect(result).toBe(conversation);
    else expect(result.seal_keys).toEqual(expected);
  });
});
