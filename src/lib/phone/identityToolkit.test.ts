import { describe, expect, it, vi } from 'vitest';
import { firebaseTexts } from './firebaseErrors';
import { sendVerificationCode, signInWithPhoneNumber, type ToolkitAccess } from './identityToolkit';

function access(answer: () => Promise<Response>): ToolkitAccess & { fetch: ReturnType<typeof vi.fn> } {
  return { base: 'https://toolkit.test/v1', apiKey: 'key/with&marks', fetch: vi.fn(answer) };
}

const json = (status: number, body: unknown) => async () => new Response(JSON.stringify(body), { status });

describe('Identity Toolkit operations', () => {
  it('sends the number and token to the operation with the key as query, without credentials', async () => {
    const toolkit = access(json(200, { sessionInfo: 'session-1' }));
    await expect(sendVerificationCode(toolkit, '+905321234567', 'captcha-token')).resolves.toBe('session-1');
    const [url, init] = toolkit.fetch.mock.calls[0] as [string, RequestInit];
    expect(url).toBe('https://toolkit.test/v1/accounts:sendVerificationCode?key=key%2Fwith%26marks');
    expect(init.credentials).toBe('omit');
    expect(JSON.parse(init.body as string)).toEqual({ phoneNumber: '+905321234567', recaptchaToken: 'captcha-token' });
  });

  it('trims the code before exchanging it', async () => {
    const toolkit = access(json(200, { idToken: 'id-token' }));
    await expect(signInWithPhoneNumber(toolkit, 'session-1', ' 123456 \n')).resolves.toBe('id-token');
    const [, init] = toolkit.fetch.mock.calls[0] as [string, RequestInit];
    expect(JSON.parse(init.body as string)).toEqual({ sessionInfo: 'session-1', code: '123456' });
  });

  it.each([
    ['a request that cannot be sent', () => Promise.reject(new TypeError('Failed to fetch')), 0, 'network_error', firebaseTexts.unreachable],
    ['a refusal', json(400, { error: { code: 400, message: 'INVALID_CODE' } }), 400, 'INVALID_CODE', firebaseTexts.badCode],
    ['a success without sessionInfo', json(200, {}), 502, 'HTTP_502', 'SMS gönderilemedi (HTTP_502). Biraz sonra tekrar dene.'],
    ['a success without a JSON body', async () => new Response('<html>', { status: 200 }), 200, 'HTTP_200', 'SMS gönderilemedi (HTTP_200). Biraz sonra tekrar dene.'],
    ['a gateway page', async () => new Response('<html>', { status: 503 }), 503, 'HTTP_503', 'SMS gönderilemedi (HTTP_503). Biraz sonra tekrar dene.'],
  ])('%s fails with the mapped error', async (_case, answer, status, code, message) => {
    await expect(sendVerificationCode(access(answer), '+905321234567', 't')).rejects.toMatchObject({ status, code, message });
  });
});
