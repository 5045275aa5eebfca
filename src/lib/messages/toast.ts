import { notice } from './state';
import type { MessagingStore } from './store';

/** How long a toast of the chat screens stays up. */
export const toastSeconds = 3;

/** A short confirmation or failure line over the chat screens. */
export function showToast(store: MessagingStore, text: string): void {
  store.update((s) => ({ ...s, toast: notice(text, toastSeconds, store.deps.now()) }));
}
