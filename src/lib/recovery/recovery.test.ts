import { describe, expect, it, vi } from 'vitest';
import { installPlainBrowser } from '../desktop/testing/fakeHostBridge';
import { RecoveryRefusedError, RecoveryTimeoutError, removeRecoveredPasskeys, resetPassword, sendRecoveryCode } from './requests';
import { cooldownFor, isRecoveryCode, normaliseCode, normaliseEmail, passwordFits, resetProblem } from './rules';

const code = '0123456789abcdef0123456789abcdef';

describe('recovery codes', () => {
  it.each([
    ['32 lowercase hex characters', code, true],
    ['capital letters, after lower-casing', normaliseCode(code.toUpperCase()), true],
    ['surrounding white space, after trimming', normaliseCode(`  ${code}\n`), true],
    ['31 characters', code.slice(1), false],
    ['33 characters', `${code}0`, false],
    ['a letter beyond f', `${code.slice(1)}g`, false],
    ['capital letters left as typed', code.toUpperCase(), false],
    ['an inner blank', `${code.slice(0, 16)} ${code.slice(17)}`, false],
  ])('%s', (_name, typed, valid) => {
    expect(isRecoveryCode(typed)).toBe(valid);
  });
});

describe('passwords are counted in UTF-8 bytes', () => {
  it.each([
    ['7 ASCII bytes', 'a'.repeat(7), false],
    ['8 ASCII bytes', 'a'.repeat(8), true],
    ['72 ASCII bytes', 'a'.repeat(72), true],
    ['73 ASCII bytes', 'a'.repeat(73), false],
    ['4 two-byte letters (8 bytes)', 'ğüşö', true],
    ['36 two-byte letters (72 bytes)', 'ş'.repeat(36), true],
    ['36 two-byte letters and one more byte (73 bytes)', `${'ş'.repeat(36)}a`, false],
    ['19 four-byte emoji (76 bytes, 38 UTF-16 units)', '😀'.repeat(19), false],
  ])('%s', (_name, password, fits) => {
    expect(passwordFits(password)).toBe(fits);
  });
});

describe('the reset form', () => {
  it.each([
    ['all good', code, 'long enough', 'long enough', null],
    ['a code with capitals and blanks', ` ${code.toUpperCase()} `, 'long enough', 'long enough', null],
    ['a short code, even with a bad password', code.slice(1), 'short', 'other', 'invalidCode'],
    ['a short password', code, 'short', 'short', 'invalidPassword'],
    ['a different confirmation', code, 'long enough', 'long enougH', 'mismatch'],
  ] as const)('%s', (_name, typed, password, confirmation, problem) => {
    expect(resetProblem(typed, password, confirmation)).toBe(problem);
  });

  it('normalises the e-mail address', () => {
    expect(normaliseEmail('  Ada.Lovelace@Example.TEST \t')).toBe('ada.lovelace@example.test');
  });
});

describe('cooldowns', () => {
  it.each([
    [0, 0],
    [-5, 0],
    [Number.NaN, 0],
    [30, 30],
    [2.5, 3],
    [86_400, 86_400],
    [90_000, 86_400],
    [Number.POSITIVE_INFINITY, 0],
  ])('retry after %s s → %s s', (retryAfter, seconds) => {
    expect(cooldownFor(retryAfter)).toBe(seconds);
  });
});

describe('recovery requests', () => {
  function serve(answer: () => Promise<Response>) {
    installPlainBrowser();
    const fetch = vi.fn(async (_url: string, _init: RequestInit) => answer());
    vi.stubGlobal('fetch', fetch);
    return fetch;
  }

  it('sends the normalised address and code', async () => {
    const fetch = serve(async () => new Response('{"ok":true}'));
    await sendRecoveryCode(' Ada@Example.TEST ');
    await resetPassword('Ada@Example.test', ` ${code.toUpperCase()}`, 'new password');
    expect(fetch.mock.calls.map(([url, init]) => [url, JSON.parse(String(init.body))])).toEqual([
      ['http://127.0.0.1:8787/v1/auth/password/recovery/send', { email: 'ada@example.test' }],
      ['http://127.0.0.1:8787/v1/auth/password/recovery/reset', { email: 'ada@example.test', code, password: 'new password' }],
    ]);
  });

  const left = [{ id: 'p1', name: 'Laptop', created_at: '2026-03-01T10:00:00.000Z' }];
  it.each([
    ['no passkeys left', { ok: true }, { passkeys: [], removalToken: null }],
    [
      'passkeys left with the removal token',
      { ok: true, passkeys: left, passkey_removal_token: 'rt' },
      { passkeys: [{ id: 'p1', name: 'Laptop', createdAt: left[0]!.created_at }], removalToken: 'rt' },
    ],
    // A list nothing can remove is not worth showing.
    ['passkeys left without a token', { ok: true, passkeys: left }, { passkeys: [], removalToken: null }],
  ])('a reset answer with %s', async (_name, answer, outcome) => {
    serve(async () => new Response(JSON.stringify(answer)));
    expect(await resetPassword('a@b.test', code, 'new password')).toEqual(outcome);
  });

  it('removes the passkeys left with the token, without a session', async () => {
    const fetch = serve(async () => new Response('{"ok":true,"removed":1}'));
    await removeRecoveredPasskeys('rt', ['p1']);
    const [url, init] = fetch.mock.calls[0]!;
    expect([url, JSON.parse(String(init.body))]).toEqual([
      'http://127.0.0.1:8787/v1/auth/password/recovery/passkeys/remove',
      { passkey_removal_token: 'rt', ids: ['p1'] },
    ]);
    expect(new Headers(init.headers).has('Authorization')).toBe(false);
  });

  it('counts an answer without ok as a failure', async () => {
    serve(async () => new Response('{}'));
    await expect(sendRecoveryCode('a@b.test')).rejects.toBeInstanceOf(RecoveryRefusedError);
  });

  it('passes the service error on with its retry time', async () => {
    serve(async () => new Response('{"error":{"code":"rate_limited","message":"Slow down","retry_after":90}}', { status: 429 }));
    await expect(sendRecoveryCode('a@b.test')).rejects.toMatchObject({ name: 'ApiError', status: 429, retryAfter: 90 });
  });

  it('gives up at the time limit and says the outcome is unknown', async () => {
    serve(
      () =>
        new Promise<Response>((_resolve, reject) => {
          const init = vi.mocked(globalThis.fetch).mock.calls.at(-1)?.[1];
          init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
        }),
    );
    await expect(resetPassword('a@b.test', code, 'new password', 20)).rejects.toBeInstanceOf(RecoveryTimeoutError);
  });
});
