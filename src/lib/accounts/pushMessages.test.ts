import { describe, expect, it } from 'vitest';
import { handlePushWorkerMessage } from './pushMessages';
import { loadAccounts } from './slots';
import { useMemorySlots } from './testing/memorySlots';

const accounts = { 'tavu.accounts.v1': JSON.stringify({ active: 0, slots: [{ slot: 0, userId: 'u0' }, { slot: 2, userId: 'u2' }] }) };

describe('push worker messages', () => {
  it.each([
    ['a push for a closed account counts one unread', { type: 'tavu-push', recipient_id: 'u2' }, 1, false],
    ['a push for the open account changes nothing', { type: 'tavu-push', recipient_id: 'u0' }, undefined, false],
    ['a push for an unknown account changes nothing', { type: 'tavu-push', recipient_id: 'u9' }, undefined, false],
    ['another message type changes nothing', { type: 'other', recipient_id: 'u2' }, undefined, false],
    ['a clicked notification of a closed account opens it', { type: 'tavu-push-open', recipient_id: 'u2' }, undefined, true],
  ])('%s', (_case, message, unread, reloaded) => {
    const { reload } = useMemorySlots(0, accounts);
    handlePushWorkerMessage(message);
    expect(loadAccounts().slots[1]?.unread).toBe(unread);
    expect(reload.mock.calls.length > 0).toBe(reloaded);
  });
});
