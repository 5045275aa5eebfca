import { describe, expect, it } from 'vitest';
import { base64Of, installFakeHost, installPlainBrowser } from './testing/fakeHostBridge';
import { fetchHostVaultSecret } from './vaultSecret';

const secret = Uint8Array.from({ length: 32 }, (_, i) => (i * 37 + 11) & 0xff);

describe('fetchHostVaultSecret', () => {
  it('makes no call and answers null outside the desktop host', async () => {
    installPlainBrowser();
    await expect(fetchHostVaultSecret()).resolves.toBeNull();
  });

  it('asks "vault_secret" and decodes the 44-character answer to the 32 secret bytes', async () => {
    const answer = base64Of(secret);
    expect(answer).toHaveLength(44);
    const calls = installFakeHost(() => answer);
    await expect(fetchHostVaultSecret()).resolves.toEqual(secret);
    expect(calls).toEqual([{ command: 'vault_secret', args: {} }]);
  });

  it.each([
    ['16 bytes', base64Of(secret.subarray(0, 16))],
    ['31 bytes', base64Of(secret.subarray(0, 31))],
    ['33 bytes', base64Of(Uint8Array.from([...secret, 0]))],
    ['no bytes', ''],
    ['32 bytes without padding', base64Of(secret).replace(/=+$/, '')],
    ['32 bytes in the url-safe alphabet', base64Of(secret).replace(/\+/g, '-').replace(/\//g, '_')],
    ['text that is not base64', 'anahtarlık kaydı bozuk'],
    ['a number', 32],
    ['null', null],
    ['an object', { secret: base64Of(secret) }],
  ])('answers null for a host answer of %s', async (_case, answer) => {
    installFakeHost(() => answer);
    await expect(fetchHostVaultSecret()).resolves.toBeNull();
  });

  it('answers null when the host reports an error', async () => {
    installFakeHost(() => {
      throw new Error('anahtarlık kaydı bozuk');
    });
    await expect(fetchHostVaultSecret()).resolves.toBeNull();
  });
});
