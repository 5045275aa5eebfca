import { describe, expect, it, vi } from 'vitest';
import { installFakeHost, installPlainBrowser } from '../desktop/testing/fakeHostBridge';
import { realtimeUrl, serviceBase, serviceUrl, webAppUrl } from './addresses';
import { deviceName, platformCode } from './platform';
import { apiRequest, requestHeaders } from './request';

describe('requests', () => {
  it('sends JSON with the platform and the bearer token to the service', async () => {
    installPlainBrowser();
    const fetch = vi.fn(async (_url: string, _init: RequestInit) => new Response('{"ok":true}'));
    vi.stubGlobal('fetch', fetch);
    expect(await apiRequest('/v1/me/keys', { method: 'PUT', body: { identity_pubkey: 'k' }, headers: { 'X-Step-Up-Token': 's' } }, 'tok')).toEqual({ ok: true });
    const [url, init] = fetch.mock.calls[0] ?? [];
    expect(url).toBe('http://127.0.0.1:8787/v1/me/keys');
    expect(init?.method).toBe('PUT');
    expect(init?.body).toBe('{"identity_pubkey":"k"}');
    expect(init?.headers).toEqual({
      'X-Step-Up-Token': 's',
      'Content-Type': 'application/json; charset=utf-8',
      'X-Platform': 'web',
      Authorization: 'Bearer tok',
    });
  });

  it('never sends the tokens to another origin', () => {
    installPlainBrowser();
    const headers = requestHeaders('https://elsewhere.example/v1/me', { 'x-step-up-token': 's', Accept: 'x' }, 'tok');
    expect(headers).toEqual({ Accept: 'x', 'Content-Type': 'application/json; charset=utf-8', 'X-Platform': 'web' });
  });
});

describe('addresses', () => {
  it.each([
    ['/v1/me', 'http://s.test:8787', 'http://s.test:8787/v1/me'],
    ['v1/me', 'http://s.test/api', 'http://s.test/api/v1/me'],
    ['https://cdn.test/x', 'http://s.test', 'https://cdn.test/x'],
    ['//cdn.test/x', 'http://s.test', '//cdn.test/x'],
    ['blob:http://s.test/1', 'http://s.test', 'blob:http://s.test/1'],
    ['data:text/plain,x', 'http://s.test', 'data:text/plain,x'],
    ['/v1/me', '', '/v1/me'],
  ])('serviceUrl(%j) against %j is %j', (path, base, expected) => {
    expect(serviceUrl(path, base)).toBe(expected);
  });

  it.each([
    ['https://s.test', 'wss://s.test/v1/ws'],
    ['http://127.0.0.1:8787', 'ws://127.0.0.1:8787/v1/ws'],
  ])('realtimeUrl against %s', (base, expected) => {
    expect(realtimeUrl('/v1/ws', base)).toBe(expected);
  });

  it('takes the configured base without trailing slashes; empty means same origin in a browser', () => {
    expect(serviceBase('https://s.test//', false)).toBe('https://s.test');
    expect(serviceBase('', false)).toBe('');
    expect(serviceBase('', true)).toBe('http://127.0.0.1:8787');
  });

  it('builds the web app address', () => {
    expect(webAppUrl('?add=1', 'https://web.test/app/?x=1', false)).toBe('https://web.test/app/?add=1');
    expect(webAppUrl('?add=1', '', true, 'https://s.test')).toBe('https://s.test/web/?add=1');
  });
});

describe('platform', () => {
  const ua = {
    mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36',
    linux: 'Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2 Chrome/102.0',
    windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)',
    android: 'Mozilla/5.0 (Linux; Android 14; Pixel 8)',
    iphone: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)',
  };
  it.each([
    [ua.mac, true, 'macos', 'macOS Tavu'],
    [ua.linux, true, 'linux', 'Linux Tavu'],
    [ua.windows, true, 'windows', 'Windows Tavu'],
    [ua.android, true, 'windows', 'Windows Tavu'],
    [ua.iphone, false, 'ios', 'iOS Tavu'],
    [ua.android, false, 'android', 'Android Tavu'],
    [ua.linux, false, 'web', 'Web Tavu'],
  ] as const)('%s (desktop %s) is %s', (agent, desktop, code, name) => {
    expect(platformCode(agent, desktop)).toBe(code);
    expect(deviceName(code)).toBe(name);
  });

  it('asks the bridge, not the user agent, whether it is the desktop host', () => {
    installFakeHost();
    expect(platformCode(ua.linux)).toBe('linux');
    installPlainBrowser();
    expect(platformCode(ua.linux)).toBe('web');
  });
});
