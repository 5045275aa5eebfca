import { errorText } from '../../lib/api/errors';
import type { MessagingStore } from '../../lib/messages/store';
import { showToast } from '../../lib/messages/toast';

/** Runs a user action; a failure appears as a toast where the action was taken, never as an unhandled error. */
export function runAction(store: MessagingStore, action: Promise<unknown>, fallback: string): void {
  action.catch((error: unknown) => showToast(store, errorText(error, fallback)));
}
