import { callEndpoint, directEndpoints, type Endpoint } from '../api/endpoints';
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

async function post(row: Endpoint<unknown, unknown>, body: Record<string, string>, timeoutMs: number): Promise<void> {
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
}

/** Asks the service to mail a recovery code to the address. */
export function sendRecoveryCode(email: string, timeoutMs = recoveryTimeoutMs): Promise<void> {
  return post(directEndpoints.passwordRecoverySend, { email: normaliseEmail(email) }, timeoutMs);
}

/** Sets a new password with the mailed code. */
export function resetPassword(email: string, code: string, password: string, timeoutMs = recoveryTimeoutMs): Promise<void> {
  return post(directEndpoints.passwordRecoveryReset, { email: normaliseEmail(email), code: normaliseCode(code), password }, timeoutMs);
}
