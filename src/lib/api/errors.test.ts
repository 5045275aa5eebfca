import { afterEach, describe, expect, it, vi } from 'vitest';
import { installPlainBrowser } from '../desktop/testing/fakeHostBridge';
import { ApiError, errorText, isAuthFailure } from './errors';
import { apiRequest } from './request';

function answer(status: number, body: string, statusText = '') {
  const fetch = vi.fn(async () => new Response(body === '' ? null : body, { status, statusText }));
  vi.stubGlobal('fetch', fetch);
  return fetch;
}

async function failure(promise: Promise<unknown>): Promise<ApiError> {
  try {
    await promise;
  } catch (error) {
    if (error instanceof ApiError) return error;
    throw error;
  }
  throw new Error('the request succeeded');
}

afterEach(() => installPlainBrowser());

describe('ApiError mapping', () => {
  it.each([
    ['503 with an empty body', 503, '', 'Service Unavailable', { status: 503, message: 'Sunucu geçici olarak kullanılamıyor. Tekrar dene.', code: undefined, retryAfter: 0 }],
    ['404 without a message', 404, '{}', 'Not Found', { status: 404, message: 'Not Found', code: undefined, retryAfter: 0 }],
    ['unparsable 500', 500, '<html>', 'Internal', { status: 500, message: 'Sunucu geçici olarak kullanılamıyor. Tekrar dene.', code: undefined, retryAfter: 0 }],
    [
      '429 with retry_after',
      429,
      '{"error":{"code":"rate_limited","message":"Çok fazla deneme","retry_after":30}}',
      'Too Many Requests',
      { status: 429, message: 'Çok fazla deneme', code: 'rate_limited', retryAfter: 30 },
    ],
    ['retry_after as text', 429, '{"error":{"message":"m","retry_after":"12"}}', '', { status: 429, message: 'm', code: undefined, retryAfter: 12 }],
  ])('maps %s', async (_case, status, body, statusText, expected) => {
    installPlainBrowser();
    answer(status, body, statusText);
    const error = await failure(apiRequest('/v1/me'));
    expect({ status: error.status, message: error.message, code: error.code, retryAfter: error.retryAfter }).toEqual(expected);
  });

  it('attaches a registration-lock token', async () => {
    installPlainBrowser();
    answer(423, '{"error":{"code":"reglock","message":"PIN"},"reglock_token":"rt"}');
    expect((await failure(apiRequest('/v1/auth/phone/verify'))).reglockToken).toBe('rt');
  });

  it('reports an unreachable service as status 0', async () => {
    installPlainBrowser();
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    const error = await failure(apiRequest('/v1/me'));
    expect([error.status, error.code, error.message]).toEqual([0, 'network_error', 'Sunucuya ulaşılamıyor. Bağlantını kontrol edip tekrar dene.']);
  });

  it('returns an empty object for an empty 2xx body', async () => {
    installPlainBrowser();
    answer(204, '');
    expect(await apiRequest('/v1/auth/logout', { method: 'POST' })).toEqual({});
  });
});

describe('errorText', () => {
  it.each([
    [new ApiError(429, 'Çok fazla deneme', 'rate_limited', 30), 'Çok fazla deneme (30 sn)'],
    [new ApiError(400, 'invalid byte sequence for encoding "UTF8": 0x00'), 'Metin geçersiz karakter içeriyor. Tekrar dene.'],
    [new ApiError(500, 'ERROR 22021'), 'Metin geçersiz karakter içeriyor. Tekrar dene.'],
    [new ApiError(400, ''), 'Giriş başarısız'],
    [new Error('plain'), 'plain'],
    [null, 'Giriş başarısız'],
  ])('shows %o as %j', (error, text) => {
    expect(errorText(error, 'Giriş başarısız')).toBe(text);
  });

  it.each([
    [401, true],
    [403, true],
    [404, false],
    [0, false],
  ])('status %i is an auth failure: %s', (status, expected) => {
    expect(isAuthFailure(new ApiError(status, 'x'))).toBe(expected);
  });
});
