import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api/errors';
import type { CallExtras } from '../api/endpoints';
import { StepUpCancelled, stepUpPrompts, withStepUp } from './stepUp';

const stepUpRequired = new ApiError(403, 'Şifreni doğrula', 'step_up_required');

function guarded(failFirst: boolean) {
  const calls: CallExtras[] = [];
  const run = async (extras: CallExtras) => {
    calls.push(extras);
    if (failFirst && calls.length === 1) throw stepUpRequired;
    return 'done';
  };
  return { calls, run };
}

describe('withStepUp', () => {
  it('runs once without asking when the service does not ask for it', async () => {
    const { calls, run } = guarded(false);
    const ask = vi.fn();
    expect(await withStepUp({ stepUpPassword: vi.fn() }, stepUpPrompts.accountDeletion, ask, run)).toBe('done');
    expect(calls).toEqual([{}]);
    expect(ask).not.toHaveBeenCalled();
  });

  it('asks for the password and repeats the operation with the step-up token', async () => {
    const { calls, run } = guarded(true);
    const stepUpPassword = vi.fn(async () => ({ step_up_token: 'st-1' }));
    const ask = vi.fn(async () => 'pw');
    expect(await withStepUp({ stepUpPassword }, stepUpPrompts.qrApproval, ask, run)).toBe('done');
    expect(ask).toHaveBeenCalledWith('Cihaz bağlamak için hesap şifreni doğrula');
    expect(stepUpPassword).toHaveBeenCalledWith({ password: 'pw' });
    expect(calls).toEqual([{}, { stepUpToken: 'st-1' }]);
  });

  it.each([
    ['the user cancels', async () => null, vi.fn(), StepUpCancelled, 'Doğrulama başarısız'],
    ['the password is wrong', async () => 'bad', vi.fn(async () => Promise.reject(new ApiError(401, 'Şifre yanlış'))), Error, 'Şifre yanlış'],
    ['the answer has no token', async () => 'pw', vi.fn(async () => ({})), Error, 'Doğrulama başarısız'],
  ])('fails with a message when %s, without repeating', async (_case, ask, stepUpPassword, kind, message) => {
    const { calls, run } = guarded(true);
    const failure = await withStepUp({ stepUpPassword }, stepUpPrompts.passkeyDeletion, ask, run).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(kind);
    expect((failure as Error).message).toBe(message);
    expect(calls).toHaveLength(1);
  });

  it('passes other failures through', async () => {
    const boom = new ApiError(500, 'x');
    await expect(withStepUp({ stepUpPassword: vi.fn() }, 'p', vi.fn(), async () => Promise.reject(boom))).rejects.toBe(boom);
  });
});
