import { describe, expect, it } from 'vitest';
import { openExternal } from './openExternal';
import { installFakeHost, installPlainBrowser } from './testing/fakeHostBridge';

describe('openExternal', () => {
  it('answers false outside the desktop host', async () => {
    installPlainBrowser();
    await expect(openExternal('https://example.org/')).resolves.toBe(false);
  });

  it.each([
    ['https://example.org/docs?x=1#top', 'https://example.org/docs?x=1#top'],
    ['HTTPS://Example.ORG', 'https://example.org/'],
    ['http://127.0.0.1:8787/admin/', 'http://127.0.0.1:8787/admin/'],
    ['https://example.org/a b/../c', 'https://example.org/c'],
    ['https://örnek.com.tr/', 'https://xn--rnek-4qa.com.tr/'],
  ])('opens %j as its normalized address %j', async (address, normalized) => {
    const calls = installFakeHost();
    await expect(openExternal(address)).resolves.toBe(true);
    expect(calls).toEqual([{ command: 'open_external', args: { url: normalized } }]);
  });

  it.each([
    ['a script address', 'javascript:alert(1)'],
    ['a relative path', '/privacy'],
    ['a bare host name', 'example.org'],
    ['an empty text', ''],
    ['a mail link', 'mailto:destek@example.org'],
    ['a telephone link', 'tel:+905551112233'],
    ['a local file', 'file:///etc/passwd'],
    ['a data address', 'data:text/html,<b>x</b>'],
    ['the app\'s own origin', 'tavu://app/index.html'],
    ['a web address without a host', 'https://'],
  ])('refuses %s without calling the host', async (_case, address) => {
    const calls = installFakeHost();
    await expect(openExternal(address)).resolves.toBe(false);
    expect(calls).toEqual([]);
  });

  it('answers false when the host refuses or fails to open the address', async () => {
    installFakeHost(() => {
      throw new Error('address outside the allowed scope');
    });
    await expect(openExternal('https://example.org/')).resolves.toBe(false);
  });
});
