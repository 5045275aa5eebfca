/** The platform parts the keeper uses; tests give doubles. */
export interface WakeLockPlatform {
  visible(): boolean;
  request(): Promise<WakeLockSentinel>;
  onVisibility(listener: () => void): () => void;
}

/**
 * Keeps the screen awake while wanted: released while the page is hidden and asked again when it
 * shows; one spontaneous release per visible period is answered with a new request.
 */
export class ScreenWakeLock {
  private wanted = false;
  private held: WakeLockSentinel | null = null;
  private pending = false;
  private retryLeft = true;
  private stopListening: (() => void) | null = null;

  constructor(private readonly platform: WakeLockPlatform) {}

  start(): void {
    if (this.wanted) return;
    this.wanted = true;
    this.retryLeft = true;
    this.stopListening = this.platform.onVisibility(() => this.visibilityChanged());
    if (this.platform.visible()) this.request();
  }

  stop(): void {
    this.wanted = false;
    this.stopListening?.();
    this.stopListening = null;
    this.release();
  }

  isHeld(): boolean {
    return this.held !== null;
  }

  private visibilityChanged(): void {
    if (!this.platform.visible()) return this.release();
    this.retryLeft = true;
    this.request();
  }

  private request(): void {
    if (this.held || this.pending) return;
    this.pending = true;
    this.platform.request().then(
      (sentinel) => {
        this.pending = false;
        if (!this.wanted || !this.platform.visible()) {
          void sentinel.release().catch(() => undefined);
          if (this.wanted && this.platform.visible()) this.request();
          return;
        }
        this.held = sentinel;
        sentinel.addEventListener('release', () => this.releasedByPlatform(sentinel));
      },
      () => {
        this.pending = false;
      },
    );
  }

  private releasedByPlatform(sentinel: WakeLockSentinel): void {
    if (this.held !== sentinel) return;
    this.held = null;
    if (this.wanted && this.platform.visible() && this.retryLeft) {
      this.retryLeft = false;
      this.request();
    }
  }

  private release(): void {
    const sentinel = this.held;
    this.held = null;
    if (sentinel) void sentinel.release().catch(() => undefined);
  }
}

/** The page's own wake lock, where the platform has one. */
export function pageWakeLockPlatform(): WakeLockPlatform | null {
  if (typeof navigator === 'undefined' || !('wakeLock' in navigator)) return null;
  return {
    visible: () => document.visibilityState === 'visible',
    request: () => navigator.wakeLock.request('screen'),
    onVisibility: (listener) => {
      document.addEventListener('visibilitychange', listener);
      return () => document.removeEventListener('visibilitychange', listener);
    },
  };
}
