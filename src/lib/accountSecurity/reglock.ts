import type { SessionApi } from '../session/apiFor';
import { stepUpPrompts, withStepUp } from '../session/stepUp';

export const reglockPinMinLength = 6;
/** The service keeps at most 64 bytes of a PIN; the field stops at as many characters. */
export const reglockPinMaxLength = 64;

type ReglockApi = Pick<SessionApi, 'reglockStatus' | 'setReglock' | 'clearReglock' | 'stepUpPassword'>;
type AskPassword = (prompt: string) => Promise<string | null>;

/** The lock's state as an answer gives it; null when the answer does not say. */
export function readReglockEnabled(answer: unknown): boolean | null {
  const enabled = (answer as { enabled?: unknown } | null)?.enabled;
  return typeof enabled === 'boolean' ? enabled : null;
}

/** A new PIN may be sent once it has enough characters and its repetition matches. */
export function newReglockPinReady(pin: string, repeated: string): boolean {
  return Array.from(pin).length >= reglockPinMinLength && pin === repeated;
}

export async function reglockStatus(api: Pick<ReglockApi, 'reglockStatus'>): Promise<boolean | null> {
  return readReglockEnabled(await api.reglockStatus());
}

/**
 * Turns the lock on (`on` true, with the new PIN) or off (with the current PIN). The service asks for
 * the password again first; `askPassword` answers null when the user cancels, and then nothing changes.
 */
export async function switchReglock(api: ReglockApi, on: boolean, pin: string, askPassword: AskPassword): Promise<boolean> {
  const answer = await withStepUp(api, on ? stepUpPrompts.reglockOn : stepUpPrompts.reglockOff, askPassword, (extras) =>
    on ? api.setReglock({ pin }, extras) : api.clearReglock({ pin }, extras),
  );
  return readReglockEnabled(answer) ?? on;
}
