/** The command bridge the desktop host injects into its pages before any page script runs. */
export interface HostBridge {
  /** Resolves with the command's JSON result; rejects with an Error carrying the host's error text. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __TAVU_HOST__?: HostBridge;
  }
}

/** The injected bridge, or null in a plain browser. Read on every call: never cached. */
export function hostBridge(): HostBridge | null {
  if (typeof window === 'undefined') return null;
  return window.__TAVU_HOST__ ?? null;
}

/** True exactly when the host's bridge is present; nothing else decides it. */
export function isDesktopHost(): boolean {
  return hostBridge() !== null;
}
