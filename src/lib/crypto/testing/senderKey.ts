import { groupEncrypt, markDistributed, prepareSenderKey } from '../senderKeys';
import type { TestDevice } from './devices';

/** Gives `device` an own sender key for `conversationId` that has sent one message. */
export async function giveSenderKey(device: TestDevice, conversationId: string): Promise<void> {
  await prepareSenderKey(device.ctx, conversationId, device.id, ['other']);
  await markDistributed(device.ctx, conversationId, ['other']);
  await groupEncrypt(device.ctx, conversationId, device.id, 'group message');
}
