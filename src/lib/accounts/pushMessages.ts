import { currentSlot } from './runtime';
import { findSlotByUserId, setSlotUnread, switchToSlot } from './slots';

/** What the push worker tells its pages about a notification for some account. */
export interface PushWorkerMessage {
  type: string;
  recipient_id?: string;
  conversation_id?: string;
}

/** Counts a push for an account that is not open here, or opens that account when its notification was clicked. */
export function handlePushWorkerMessage(message: PushWorkerMessage): void {
  if (message.type !== 'tavu-push' && message.type !== 'tavu-push-open') return;
  const slot = findSlotByUserId(message.recipient_id ?? '');
  if (slot === null || slot === currentSlot()) return;
  if (message.type === 'tavu-push') setSlotUnread(slot, 1);
  else switchToSlot(slot);
}
