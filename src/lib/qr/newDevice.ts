import type { DeviceFields } from '../api/endpoints';
import type { Session } from '../session/record';
import { linkPayloadText } from './payload';
import { linkKeyMode, linkOutcome } from './status';

/** Fixed texts of the new device's side. */
export const newDeviceTexts = {
  serverTooOld: 'Güvenli cihaz bağlama için sunucu güncellemesi gerekiyor.',
} as const;

export const firstPollDelayMs = 1200;
export const pollDelayMs = 1500;

export type NewDeviceState =
  | { kind: 'creating' }
  | { kind: 'showing'; payload: string }
  /** A poll failed: the old code is gone and a new one is being made. */
  | { kind: 'renewing' }
  /** The approval did not match this device's key: polling stopped, a new code is needed. */
  | { kind: 'mismatch' }
  /** Making the request failed; `message` is empty when there is nothing better than the generic text. */
  | { kind: 'failed'; message: string }
  | { kind: 'signed-in' };

export interface NewDeviceDeps {
  /** The fields of the request, with this device's identity public key (created on first use). */
  deviceFields(): Promise<DeviceFields>;
  /** This device's identity public key as it is now, to tell whether it changed since the request. */
  currentIdentityKey(): Promise<string>;
  createRequest(fields: DeviceFields): Promise<unknown>;
  pollStatus(id: string, secret: string): Promise<unknown>;
  applySession(session: Session): Promise<void>;
  wait(ms: number): Promise<void>;
}

export interface NewDeviceLink {
  /** Drops the current code and makes a new one. */
  restart(): void;
  /** Stops for good: nothing is polled or applied after this. */
  stop(): void;
}

class RequestRefused extends Error {}

function readRequest(answer: unknown): { id: string; secret: string } {
  const record = typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>) : {};
  if (record['key_mode'] !== linkKeyMode) throw new RequestRefused(newDeviceTexts.serverTooOld);
  const { id, secret } = record;
  if (typeof id !== 'string' || id === '' || typeof secret !== 'string' || secret === '') throw new RequestRefused('');
  return { id, secret };
}

/**
 * Runs the new device's side of QR linking: make a request bound to this device's identity key,
 * show its code, poll until a signed-in device approves it, and take the session only for that key.
 * Every wait re-checks the generation, so a restart or stop silently ends the older run.
 */
export function startNewDeviceLink(deps: NewDeviceDeps, onState: (state: NewDeviceState) => void): NewDeviceLink {
  let generation = 0;
  let stopped = false;

  const run = async (mine: number, first: boolean): Promise<void> => {
    const current = () => !stopped && mine === generation;
    onState(first ? { kind: 'creating' } : { kind: 'renewing' });
    let request: { id: string; secret: string; key: string };
    try {
      const fields = await deps.deviceFields();
      const key = fields.identity_pubkey;
      if (key === undefined || key === '') throw new RequestRefused('');
      const answer = await deps.createRequest(fields);
      request = { ...readRequest(answer), key };
    } catch (error) {
      if (current()) onState({ kind: 'failed', message: error instanceof Error ? error.message : '' });
      return;
    }
    if (!current()) return;
    onState({ kind: 'showing', payload: linkPayloadText({ id: request.id, secret: request.secret, pk: request.key }) });
    let delay = firstPollDelayMs;
    for (;;) {
      await deps.wait(delay);
      if (!current()) return;
      let answer: unknown;
      try {
        answer = await deps.pollStatus(request.id, request.secret);
      } catch {
        // Expired, unknown or unreachable: this code is of no more use.
        if (current()) void run(mine, false);
        return;
      }
      if (!current()) return;
      const currentKey = await deps.currentIdentityKey().catch(() => '');
      if (!current()) return;
      const outcome = linkOutcome(answer, request.key, currentKey);
      if (outcome.kind === 'mismatch') {
        onState({ kind: 'mismatch' });
        return;
      }
      if (outcome.kind === 'signed-in') {
        stopped = true;
        try {
          await deps.applySession(outcome.session);
          onState({ kind: 'signed-in' });
        } catch (error) {
          onState({ kind: 'failed', message: error instanceof Error ? error.message : '' });
        }
        return;
      }
      delay = pollDelayMs;
    }
  };

  const restart = () => {
    if (stopped) return;
    generation += 1;
    void run(generation, true);
  };
  restart();
  return {
    restart,
    stop: () => {
      stopped = true;
    },
  };
}
