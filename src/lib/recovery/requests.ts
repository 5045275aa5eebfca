import { callEndpoint, directEndpoints, type Endpoint } from '../api/endpoints';
import { readPasskeys, type PasskeyEntry } from '../passkeys/list';
import { normaliseCode, normaliseEmail } from './rules';

/** Each recovery request gives up after this long; the answer may still have been acted on. */
export const recoveryTimeoutMs = 20_000;

/** The request hit the time limit: whether the service acted on it is unknown. */
export class RecoveryTimeoutError extends Error {
  override readonly name = 'RecoveryTimeoutError';
}

/** The service answered without `ok` true. */
export class RecoveryRefusedError extends Error {
  override readonly name = 'RecoveryRefusedError';
}

async function post(row: Endpoint<unknown, unknown>, body: Record<string, unknown>, timeoutMs: number): Promise<Record<string, unknown>> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  let answer: unknown;
  try {
    answer = await callEndpoint(row, { params: {}, body, token: undefined, extras: { signal: controller.signal } });
  } catch (error) {
    if (controller.signal.aborted) throw new RecoveryTimeoutError('recovery request timed out');
    throw error;
  } finally {
    clearTimeout(timer);
  }
  if ((answer as { ok?: unknown } | null)?.ok !== true) throw new RecoveryRefusedError('recovery request refused');
  return answer as Record<string, unknown>;
}

/** Asks the service to mail a recovery code to the address. */
export async function sendRecoveryCode(email: string, timeoutMs = recoveryTimeoutMs): Promise<void> {
  await post(directEndpoints.passwordRecoverySend, { email: normaliseEmail(email) }, timeoutMs);
}

/** What a reset leaves behind: passkeys still able to sign in, and the one-time right to remove them. */
export interface ResetOutcome {
  passkeys: PasskeyEntry[];
  removalToken: string | null;
}

/** Sets a new password with the mailed code. */
export async function resetPassword(email: string, code: string, password: string, timeoutMs = recoveryTimeoutMs): Promise<ResetOutcome> {
  const answer = await post(directEndpoints.passwordRecoveryReset, { email: normaliseEmail(email), code: normaliseCode(code), password }, timeoutMs);
  const token = answer['passkey_removal_token'];
  const removalToken = typeof token === 'string' && token !== '' ? token : null;
  // Without the token nothing can be removed, so nothing is offered.
  return { passkeys: removalToken === null ? [] : (readPasskeys(answer) ?? []), removalToken };
}

/** Removes passkeys left on the account, with the token the reset answered. */
export async function removeRecoveredPasskeys(removalToken: string, ids: string[], timeoutMs = recoveryTimeoutMs): Promise<void> {
  await post(directEndpoints.passwordRecoveryPasskeysRemove, { passkey_removal_token: removalToken, ids }, timeoutMs);
}
