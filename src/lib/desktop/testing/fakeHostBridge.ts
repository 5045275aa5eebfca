import { vi } from 'vitest';
import type { HostBridge } from '../bridge';

export interface HostCall {
  command: string;
  args: Record<string, unknown>;
}

type Answer = (call: HostCall) => unknown;

/**
 * Installs a fake `window.__TAVU_HOST__` that records every call and answers through `answer`
 * (a thrown error becomes a rejection, as the real bridge reports host errors).
 * The vitest config unstubs globals after each test.
 */
export function installFakeHost(answer: Answer = () => null): HostCall[] {
  const calls: HostCall[] = [];
  const bridge: HostBridge = {
    invoke: async (command, args) => {
      const call = { command, args };
      calls.push(call);
      return answer(call);
    },
  };
  setBridge(bridge);
  return calls;
}

/** A page without the bridge: a plain browser window. */
export function installPlainBrowser(): void {
  setBridge(undefined);
}

function setBridge(bridge: HostBridge | undefined): void {
  // Under Node there is no window: let the global object stand in for it, as in a browser.
  if (typeof window === 'undefined') vi.stubGlobal('window', globalThis);
  vi.stubGlobal('__TAVU_HOST__', bridge);
}

/** Standard base64 of `bytes`, as the host encodes the secret. */
export function base64Of(bytes: Uint8Array): string {
  return btoa(String.fromCharCode(...bytes));
}
