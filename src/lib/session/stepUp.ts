import { errorText } from '../api/errors';
import type { CallExtras } from '../api/endpoints';
import type { SessionApi } from './apiFor';

/** Why the password is asked again. */
export const stepUpPrompts = {
  qrApproval: 'Cihaz bağlamak için hesap şifreni doğrula',
  passkeyDeletion: 'Passkey silmek için hesap şifreni doğrula',
  passkeyAddition: 'Passkey eklemek için hesap şifreni doğrula',
  accountDeletion: 'Hesabı silmek için hesap şifreni doğrula',
  reglockOn: 'Kayıt kilidini açmak için hesap şifreni doğrula',
  reglockOff: 'Kayıt kilidini kapatmak için hesap şifreni doğrula',
} as const;

const stepUpFailed = 'Doğrulama başarısız';

export class StepUpCancelled extends Error {
  override readonly name = 'StepUpCancelled';
}

/**
 * Runs a guarded operation; when the service asks for "step_up_required", asks for the password
 * (null = the user cancelled), gets a step-up token and runs the operation once more with it.
 */
export async function withStepUp<T>(
  api: Pick<SessionApi, 'stepUpPassword'>,
  prompt: string,
  askPassword: (prompt: string) => Promise<string | null>,
  run: (extras: CallExtras) => Promise<T>,
): Promise<T> {
  try {
    return await run({});
  } catch (error) {
    if ((error as { code?: unknown } | null)?.code !== 'step_up_required') throw error;
  }
  const password = await askPassword(prompt);
  if (password === null) throw new StepUpCancelled(stepUpFailed);
  let token: unknown;
  try {
    token = ((await api.stepUpPassword({ password })) as { step_up_token?: unknown } | null)?.step_up_token;
  } catch (error) {
    throw new Error(errorText(error, stepUpFailed));
  }
  if (typeof token !== 'string' || token === '') throw new Error(stepUpFailed);
  return run({ stepUpToken: token });
}
