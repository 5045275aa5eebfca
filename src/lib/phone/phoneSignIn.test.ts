import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api/errors';
import type { PhoneConfig } from './phoneConfig';
import { PhoneSignIn, type PhoneSignInDeps } from './phoneSignIn';

const fields = { platform: 'web', device_name: 'Web Tavu', identity_pubkey: 'aWRlbnRpdHk=' };
const firebase: PhoneConfig = { siteKey: 'site', firebase: true, voice: false };
const service: PhoneConfig = { siteKey: '', firebase: false, voice: true };

function reglock(code: 'reglock' | 'reglock_wrong', token?: string): ApiError {
  const error = new ApiError(403, 'PIN', code);
  if (token !== undefined) error.reglockToken = token;
  return error;
}

/** Fakes whose service verifications answer from `answers` in turn (an error is thrown). */
function fakes(answers: (ApiError | object)[] = []) {
  const next = () => {
    const answer = answers.shift() ?? { ok: true };
    return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
  };
  const deps = {
    serviceSend: vi.fn(async () => ({ phone: '+905321234567', dev_code: '123456' })),
    serviceVerify: vi.fn(next),
    firebaseVerify: vi.fn(next),
    sendVerificationCode: vi.fn(async () => 'session-info'),
    signInWithPhoneNumber: vi.fn(async () => 'id-token'),
    phoneLogin: vi.fn((send: (f: typeof fields) => Promise<unknown>) => send(fields)),
  } satisfies PhoneSignInDeps;
  return deps;
}

describe('requesting a code', () => {
  it('the service path sends the number as typed and shows the number the service answers', async () => {
    const deps = fakes();
    const sent = await new PhoneSignIn(deps).requestCode(service, '0532 123 45 67', 'call', '');
    expect(deps.serviceSend).toHaveBeenCalledWith({ phone: '0532 123 45 67', channel: 'call' });
    expect(sent).toEqual({ phone: '+905321234567', devCode: '123456' });
    expect(deps.sendVerificationCode).not.toHaveBeenCalled();
  });

  it('the service path passes a robot-check token when there is one', async () => {
    const deps = fakes();
    await new PhoneSignIn(deps).requestCode({ ...service, siteKey: 'site' }, '+905321234567', 'sms', 'captcha');
    expect(deps.serviceSend).toHaveBeenCalledWith({ phone: '+905321234567', channel: 'sms', recaptcha_token: 'captcha' });
  });

  it('the Firebase path sends the normalised number to Firebase, never to the service', async () => {
    const deps = fakes();
    const sent = await new PhoneSignIn(deps).requestCode(firebase, '0532 123 45 67', 'sms', 'captcha');
    expect(deps.sendVerificationCode).toHaveBeenCalledWith('+905321234567', 'captcha');
    expect(sent).toEqual({ phone: '+905321234567', sessionInfo: 'session-info' });
    expect(deps.serviceSend).not.toHaveBeenCalled();
  });
});

describe('verifying with the registration lock', () => {
  it('after a reglock answer on the Firebase path the PIN does not call Firebase again', async () => {
    const deps = fakes([reglock('reglock')]);
    const phone = new PhoneSignIn(deps);
    const first = { phone: '+905321234567', code: '123456', sessionInfo: 'session-info' };
    await expect(phone.verify(first)).rejects.toMatchObject({ code: 'reglock' });
    await phone.verify({ ...first, pin: '246810' });
    expect(deps.signInWithPhoneNumber).toHaveBeenCalledTimes(1);
    expect(deps.firebaseVerify).toHaveBeenLastCalledWith({ id_token: 'id-token', reglock_pin: '246810', ...fields });
  });

  it('a wrong PIN keeps the Firebase token for the next try; success forgets it', async () => {
    const deps = fakes([reglock('reglock'), reglock('reglock_wrong'), { ok: true }]);
    const phone = new PhoneSignIn(deps);
    const first = { phone: '+905321234567', code: '123456', sessionInfo: 'session-info' };
    await expect(phone.verify(first)).rejects.toThrow();
    await expect(phone.verify({ ...first, pin: 'wrong1' })).rejects.toMatchObject({ code: 'reglock_wrong' });
    await phone.verify({ ...first, pin: 'right1' });
    expect(deps.signInWithPhoneNumber).toHaveBeenCalledTimes(1);
    // A later sign-in with a PIN starts from Firebase again.
    await phone.verify({ ...first, pin: 'right1' });
    expect(deps.signInWithPhoneNumber).toHaveBeenCalledTimes(2);
  });

  it('another failure, or another number, does not reuse the token', async () => {
    const deps = fakes([reglock('reglock'), new ApiError(500, 'down', 'internal')]);
    const phone = new PhoneSignIn(deps);
    const first = { phone: '+905321234567', code: '123456', sessionInfo: 'session-info' };
    await expect(phone.verify(first)).rejects.toThrow();
    await expect(phone.verify({ ...first, pin: '1' })).rejects.toMatchObject({ code: 'internal' });
    await phone.verify({ ...first, pin: '1' });
    expect(deps.signInWithPhoneNumber).toHaveBeenCalledTimes(2);

    const other = fakes([reglock('reglock')]);
    const second = new PhoneSignIn(other);
    await expect(second.verify(first)).rejects.toThrow();
    await second.verify({ ...first, phone: '+905559998877', pin: '1' });
    expect(other.signInWithPhoneNumber).toHaveBeenCalledTimes(2);
  });

  it('the service path sends the reglock token with the PIN, and keeps the earlier one when a refusal names none', async () => {
    const deps = fakes([reglock('reglock', 'token-1'), reglock('reglock'), { ok: true }]);
    const phone = new PhoneSignIn(deps);
    const first = { phone: '+905321234567', code: ' 123456 ' };
    await expect(phone.verify(first)).rejects.toThrow();
    expect(deps.serviceVerify).toHaveBeenLastCalledWith({ phone: '+905321234567', code: '123456', display_name: '', ...fields });
    await expect(phone.verify({ ...first, pin: 'a' })).rejects.toThrow();
    expect(deps.serviceVerify).toHaveBeenLastCalledWith(expect.objectContaining({ reglock_pin: 'a', reglock_token: 'token-1' }));
    await phone.verify({ ...first, pin: 'b' });
    expect(deps.serviceVerify).toHaveBeenLastCalledWith(expect.objectContaining({ reglock_pin: 'b', reglock_token: 'token-1' }));
    expect(deps.firebaseVerify).not.toHaveBeenCalled();
  });
});
