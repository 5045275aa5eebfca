import { describe, expect, it, vi } from 'vitest';
import { useMemorySlots } from '../accounts/testing/memorySlots';
import { installFakeHost, installPlainBrowser } from '../desktop/testing/fakeHostBridge';
import type { SessionApi } from '../session/apiFor';
import { loadSession } from '../session/record';
import { fakeService, sessionFor } from '../session/testing/fakeService';
import { decodeBase64url, encodeBase64url } from './base64url';
import { assertionFields, loginChallenge, PasskeyAnswerError, registrationChallenge } from './ceremony';
import { passkeyErrorText } from './errors';
import { PasskeyNotChosenError, passkeySignIn, passkeysAvailable } from './login';
import { PasskeyNotCreatedError, registerPasskey } from './register';

const bytes = (...values: number[]) => Uint8Array.from(values);

describe('base64url', () => {
  it.each([
    [bytes(), ''],
    [bytes(0xfb), '-w'],
    [bytes(0xfb, 0xff), '-_8'],
    [bytes(0xfb, 0xff, 0xbf), '-_-_'],
    [bytes(0, 1, 2, 3), 'AAECAw'],
  ])('%s ↔ "%s"', (raw, text) => {
    expect(encodeBase64url(raw)).toBe(text);
    expect(decodeBase64url(text)).toEqual(raw);
  });

  it('encodes an ArrayBuffer as WebAuthn hands it over', () => {
    expect(encodeBase64url(bytes(0xfb, 0xff).buffer)).toBe('-_8');
  });

  it.each([
    ['padding is tolerated', 'AAECAw==', bytes(0, 1, 2, 3)],
    ['standard "+" is refused', '+w', null],
    ['standard "/" is refused', '_/8', null],
    ['a length no encoder makes', 'AAECA', null],
    ['white space', 'AA EC', null],
  ])('%s', (_name, text, raw) => {
    expect(decodeBase64url(text)).toEqual(raw);
  });
});

describe('passkey error texts', () => {
  it.each([
    ['a dismissed prompt', new DOMException('x', 'NotAllowedError'), ''],
    ['an aborted prompt', new DOMException('x', 'AbortError'), ''],
    ['a passkey that already exists', new DOMException('x', 'InvalidStateError'), 'Bu cihazda bu hesap için zaten bir passkey var.'],
    ['a refused address', new DOMException('x', 'SecurityError'), "Bu tarayıcı veya adres passkey'i desteklemiyor."],
    ['an unsupported algorithm', new DOMException('x', 'NotSupportedError'), "Bu tarayıcı veya adres passkey'i desteklemiyor."],
    ['another platform exception', new DOMException('x', 'UnknownError'), 'Passkey işlemi tamamlanamadı. Yeniden dene.'],
    ['a service error', Object.assign(new Error('Challenge expired'), { name: 'ApiError' }), 'Challenge expired'],
    ['an error without a message', new Error(''), 'Passkey işlemi tamamlanamadı.'],
    ['something that is not an error', 42, 'Passkey işlemi tamamlanamadı.'],
  ])('%s', (_name, error, text) => {
    expect(passkeyErrorText(error)).toBe(text);
  });
});

describe('ceremony options', () => {
  it('builds the get options from the login challenge', () => {
    const { challengeId, options } = loginChallenge({ challenge: 'AAECAw', rp_id: 'tavu.test', challenge_id: 'c1' });
    expect(challengeId).toBe('c1');
    expect(options).toEqual({ challenge: bytes(0, 1, 2, 3), rpId: 'tavu.test', userVerification: 'required', timeout: 120_000 });
  });

  it('builds the create options: ES256 only, resident key and user verification required, no attestation', () => {
    const { challengeId, options } = registrationChallenge({
      challenge: 'AAECAw',
      rp: { id: 'tavu.test', name: 'Tavu' },
      user: { id: 'dTE', name: 'ali' },
      exclude: ['-w', 7],
      challenge_id: 'c2',
    });
    expect(challengeId).toBe('c2');
    expect(options).toEqual({
      challenge: bytes(0, 1, 2, 3),
      rp: { id: 'tavu.test', name: 'Tavu' },
      user: { id: new TextEncoder().encode('u1'), name: 'ali', displayName: 'ali' },
      pubKeyCredParams: [{ type: 'public-key', alg: -7 }],
      excludeCredentials: [{ type: 'public-key', id: bytes(0xfb) }],
      authenticatorSelection: { residentKey: 'required', requireResidentKey: true, userVerification: 'required' },
      attestation: 'none',
      timeout: 120_000,
    });
  });

  it.each([
    ['no challenge id', { challenge: 'AAECAw', rp_id: 'tavu.test' }],
    ['a challenge in standard base64', { challenge: 'AA+/', rp_id: 'tavu.test', challenge_id: 'c' }],
    ['no relying party', { challenge: 'AAECAw', challenge_id: 'c' }],
  ])('refuses a login challenge with %s', (_name, answer) => {
    expect(() => loginChallenge(answer)).toThrow(PasskeyAnswerError);
  });

  it('sends an absent user handle as an empty text', () => {
    const credential = {
      rawId: bytes(1, 2).buffer,
      response: { clientDataJSON: bytes(3).buffer, authenticatorData: bytes(4).buffer, signature: bytes(0xfb).buffer, userHandle: null },
    } as unknown as PublicKeyCredential;
    expect(assertionFields('c1', credential)).toEqual({
      challenge_id: 'c1',
      id: 'AQI',
      client_data_json: 'Aw',
      authenticator_data: 'BA',
      signature: '-w',
      user_handle: '',
    });
  });
});

class FakePublicKeyCredential {
  rawId = bytes(9, 9).buffer;
  response = { clientDataJSON: bytes(1).buffer, authenticatorData: bytes(2).buffer, signature: bytes(3).buffer, userHandle: bytes(0x75, 0x31).buffer };
}

function passkeyBrowser() {
  installPlainBrowser();
  useMemorySlots();
  vi.stubGlobal('PublicKeyCredential', FakePublicKeyCredential);
  vi.stubGlobal('navigator', { credentials: {} });
}

describe('passkey sign-in', () => {
  const begin = { 'POST /v1/auth/passkey/login/begin': () => ({ body: { challenge: 'AAECAw', rp_id: 'tavu.test', challenge_id: 'c1' } }) };

  it('answers the session for the assertion and stores nothing itself', async () => {
    passkeyBrowser();
    const seen = fakeService({
      ...begin,
      'POST /v1/auth/passkey/login/finish': () => ({ body: { ...sessionFor('u1', 'r1'), device: { id: 'd-u1' } } }),
    });
    const get = vi.fn(async (_options: CredentialRequestOptions) => new FakePublicKeyCredential());
    const session = await passkeySignIn({ get } as unknown as CredentialsContainer);
    expect(session).toEqual(sessionFor('u1', 'r1'));
    expect(loadSession()).toBeNull();
    expect(get.mock.calls[0]?.[0].publicKey?.rpId).toBe('tavu.test');
    expect(seen.map((r) => [r.path, r.body])).toEqual([
      ['/v1/auth/passkey/login/begin', {}],
      [
        '/v1/auth/passkey/login/finish',
        {
          challenge_id: 'c1',
          id: 'CQk',
          client_data_json: 'AQ',
          authenticator_data: 'Ag',
          signature: 'Aw',
          user_handle: 'dTE',
          platform: 'web',
          device_name: 'Web Tavu',
        },
      ],
    ]);
  });

  it('stops when no passkey was chosen, before finishing', async () => {
    passkeyBrowser();
    const seen = fakeService(begin);
    await expect(passkeySignIn({ get: async () => null } as unknown as CredentialsContainer)).rejects.toThrow(PasskeyNotChosenError);
    expect(seen.map((r) => r.path)).toEqual(['/v1/auth/passkey/login/begin']);
  });
});

describe('passkey availability', () => {
  it.each([
    ['switched on', { enabled: true }, true],
    ['switched off', { enabled: false }, false],
    ['a truthy text', { enabled: 'yes' }, false],
  ])('in a browser, with the service %s', async (_name, config, available) => {
    passkeyBrowser();
    fakeService({ 'GET /v1/auth/passkey/config': () => ({ body: config }) });
    expect(await passkeysAvailable()).toBe(available);
  });

  it('is never offered inside the desktop host, and the service is not even asked', async () => {
    passkeyBrowser();
    installFakeHost();
    const seen = fakeService({ 'GET /v1/auth/passkey/config': () => ({ body: { enabled: true } }) });
    expect(await passkeysAvailable()).toBe(false);
    expect(seen).toEqual([]);
  });

  it('is not offered by a browser without WebAuthn', async () => {
    passkeyBrowser();
    vi.stubGlobal('PublicKeyCredential', undefined);
    fakeService({ 'GET /v1/auth/passkey/config': () => ({ body: { enabled: true } }) });
    expect(await passkeysAvailable()).toBe(false);
  });
});

describe('passkey registration', () => {
  const begin = {
    challenge: 'AAECAw',
    rp: { id: 'tavu.test', name: 'Tavu' },
    user: { id: 'dTE', name: 'ali', displayName: 'Ali' },
    exclude: [],
    challenge_id: 'c3',
  };

  function registration(answer: unknown, created: unknown) {
    passkeyBrowser();
    const api = { passkeyBegin: vi.fn(async () => answer), passkeyFinish: vi.fn(async () => ({})) };
    const create = vi.fn(async (_options: CredentialCreationOptions) => created);
    const run = (extras = {}) => registerPasskey(api as unknown as SessionApi, 'Laptop', extras, { create } as unknown as CredentialsContainer);
    return { api, create, run };
  }

  const attestation = Object.assign(new FakePublicKeyCredential(), { response: { clientDataJSON: bytes(1).buffer, attestationObject: bytes(0xfb).buffer } });

  it('creates the credential for the challenge and finishes with its attestation under the chosen name', async () => {
    const { api, create, run } = registration(begin, attestation);
    await run();
    expect(api.passkeyBegin).toHaveBeenCalledWith({}, {});
    expect(create.mock.calls[0]?.[0].publicKey?.rp).toEqual({ id: 'tavu.test', name: 'Tavu' });
    expect(api.passkeyFinish).toHaveBeenCalledWith({ challenge_id: 'c3', client_data_json: 'AQ', attestation_object: '-w', name: 'Laptop' }, {});
  });

  it('sends the confirmed password token with both halves of the ceremony', async () => {
    const { api, run } = registration(begin, attestation);
    await run({ stepUpToken: 'su1' });
    expect(api.passkeyBegin).toHaveBeenCalledWith({}, { stepUpToken: 'su1' });
    expect(api.passkeyFinish.mock.calls[0]).toContainEqual({ stepUpToken: 'su1' });
  });

  it.each([
    ['no credential is created', begin, null, PasskeyNotCreatedError, 1],
    ['the challenge cannot be used', { ...begin, challenge: 'AA+/' }, attestation, PasskeyAnswerError, 0],
  ])('finishes nothing when %s', async (_name, answer, created, failure, prompts) => {
    const { api, create, run } = registration(answer, created);
    await expect(run()).rejects.toThrow(failure);
    expect(create).toHaveBeenCalledTimes(prompts);
    expect(api.passkeyFinish).not.toHaveBeenCalled();
  });

  it('shows "Passkey oluşturulmadı" when no credential is created', () => {
    expect(passkeyErrorText(new PasskeyNotCreatedError())).toBe('Passkey oluşturulmadı');
  });
});
