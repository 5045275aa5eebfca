import { lockDue, markUnlocked } from './lock';

type Listener = () => void;

/**
 * Whether the lock screen covers the page now. The lock screen sets it; what must wait behind the
 * lock (read notices, for one) asks it, so nothing happens for a reader who is not there yet.
 */
export class LockCover {
  private covered: boolean | null = null;
  private readonly listeners = new Set<Listener>();

  /** Until the lock screen decides, the stored lock state answers. */
  readonly isCovered = (): boolean => (this.covered ??= lockDue());

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Reads the stored state afresh, as the lock screen starts. */
  refresh(now = Date.now()): void {
    this.set(lockDue(now));
  }

  /** The tab came back: the lock covers again when it is due; it never lifts without the PIN. */
  returned(now = Date.now()): void {
    if (lockDue(now)) this.set(true);
  }

  /** The right PIN was entered in this tab. */
  unlock(): void {
    markUnlocked();
    this.set(false);
  }

  private set(covered: boolean): void {
    if (this.covered === covered) return;
    this.covered = covered;
    for (const listener of this.listeners) listener();
  }
}

export const lockCover = new LockCover();
