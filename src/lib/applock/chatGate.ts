import { isChatLocked, lockEnabled } from './lock';

type Listener = () => void;

/**
 * A chat with its own lock shows a PIN prompt each time it is opened. Until the PIN is entered for
 * that visit the reader has not seen it, so what must wait for the reader (read notices) asks here.
 */
export class ChatGate {
  private passed: string | null = null;
  private readonly listeners = new Set<Listener>();

  /** Whether the open conversation still waits behind its PIN prompt. */
  readonly isClosed = (conversationId: string | null): boolean =>
    conversationId !== null && conversationId !== this.passed && lockEnabled() && isChatLocked(conversationId);

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The chat is on screen, unlocked, for this visit. */
  pass(conversationId: string): void {
    if (this.passed === conversationId) return;
    this.passed = conversationId;
    for (const listener of this.listeners) listener();
  }

  /** The visit ended: the next one asks for the PIN again. */
  leave(conversationId: string): void {
    if (this.passed === conversationId) this.passed = null;
  }
}

export const chatGate = new ChatGate();
