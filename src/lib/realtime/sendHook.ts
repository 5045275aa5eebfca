import type { Frame } from './frame';

/** Whatever can send frames: the installed connection object. */
export interface FrameSender {
  send(frame: Frame): boolean;
}

let installed: FrameSender | null = null;

/** The messaging store installs its connection here so that other features can send without holding it. */
export function installRealtimeSender(sender: FrameSender | null): void {
  installed = sender;
}

export function sendRealtime(frame: Frame): boolean {
  return installed ? installed.send(frame) : false;
}

const retryEveryMs = 180;

/** Retries sendRealtime every 180 ms until it succeeds, `timeoutMs` has passed, or the frame is no longer wanted. */
export function sendRealtimeWhenConnected(frame: Frame, timeoutMs = 8_000, stillWanted: () => boolean = () => true): Promise<boolean> {
  const started = Date.now();
  return new Promise((resolve) => {
    const attempt = () => {
      if (!stillWanted()) return resolve(false);
      if (sendRealtime(frame)) return resolve(true);
      if (Date.now() - started >= timeoutMs) return resolve(false);
      setTimeout(attempt, retryEveryMs);
    };
    attempt();
  });
}
