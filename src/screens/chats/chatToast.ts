import { errorText } from '../../lib/api/errors';
import { toastSeconds } from '../../lib/conversations/actions';
import { notice } from '../../lib/messages/state';
import type { MessagingStore } from '../../lib/messages/store';

/** Shows a short toast in the chat screens. */
export function showToast(store: MessagingStore, text: string): void {
  store.update((s) => ({ ...s, toast: notice(text, toastSeconds, Date.now()) }));
}

/** Runs a user action; a failure appears as a toast where the action was taken, never as an unhandled error. */
export function runAction(store: MessagingStore, action: Promise<unknown>, fallback: string): void {
  action.catch((error: unknown) => showToast(store, errorText(error, fallback)));
}
