import { describe, expect, it } from 'vitest';
import { DesktopHostUnavailableError, HostCommandError, invokeHost } from './invokeHost';
import { installFakeHost, installPlainBrowser } from './testing/fakeHostBridge';

describe('invokeHost', () => {
  it('refuses outside the desktop host with a named error', async () => {
    installPlainBrowser();
    const failure = invokeHost('vault_secret');
    await expect(failure).rejects.toBeInstanceOf(DesktopHostUnavailableError);
    await expect(failure).rejects.toMatchObject({ name: 'DesktopHostUnavailableError', command: 'vault_secret' });
  });

  it('passes the command and its named arguments through and resolves with the JSON result', async () => {
    const calls = installFakeHost(() => ({ enabled: false, port: 0 }));
    await expect(invokeHost('set_proxy_settings', { config: { enabled: false } })).resolves.toEqual({
      enabled: false,
      port: 0,
    });
    expect(calls).toEqual([{ command: 'set_proxy_settings', args: { config: { enabled: false } } }]);
  });

  it('sends an empty argument object when none is given', async () => {
    const calls = installFakeHost();
    await invokeHost('get_proxy_settings');
    expect(calls).toEqual([{ command: 'get_proxy_settings', args: {} }]);
  });

  it.each([
    ['an Error', new Error('anahtarlık kaydı bozuk'), 'anahtarlık kaydı bozuk'],
    ['a plain text', 'unknown command "x"', 'unknown command "x"'],
  ])('turns a host rejection carrying %s into a HostCommandError with the host text', async (_case, reason, text) => {
    installFakeHost(() => {
      throw reason;
    });
    const failure = invokeHost('vault_secret');
    await expect(failure).rejects.toBeInstanceOf(HostCommandError);
    await expect(failure).rejects.toMatchObject({ name: 'HostCommandError', command: 'vault_secret', message: text });
  });
});
