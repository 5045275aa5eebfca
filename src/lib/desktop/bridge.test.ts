import { describe, expect, it } from 'vitest';
import { isDesktopHost } from './bridge';
import { installFakeHost, installPlainBrowser } from './testing/fakeHostBridge';

describe('isDesktopHost', () => {
  it.each([
    ['no window at all (worker or Node)', () => {}, false],
    ['a browser window without the bridge', installPlainBrowser, false],
    ['the host-injected bridge', () => installFakeHost(), true],
  ])('%s → %s', (_case, setUp, expected) => {
    setUp();
    expect(isDesktopHost()).toBe(expected);
  });

  it('follows the bridge appearing after start-up rather than a cached answer', () => {
    installPlainBrowser();
    expect(isDesktopHost()).toBe(false);
    installFakeHost();
    expect(isDesktopHost()).toBe(true);
  });
});
