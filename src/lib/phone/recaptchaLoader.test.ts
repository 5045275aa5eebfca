// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LoaderEnv } from './recaptchaLoader';

type Loader = typeof import('./recaptchaLoader');
type Slots = Record<string, unknown>;

const scriptUrl = 'https://captcha.test/api.js';

/** A fresh module: the script is loaded once per page, so each case gets its own page state. */
async function freshLoader(): Promise<Loader> {
  vi.resetModules();
  return import('./recaptchaLoader');
}

function env(): LoaderEnv {
  return { doc: document, win: window, scriptUrl, limitMs: 15_000 };
}

function injected(): HTMLScriptElement[] {
  return [...document.querySelectorAll<HTMLScriptElement>('script')].filter((script) => script.src.startsWith(scriptUrl));
}

/** Plays the script: defines `api` and calls the load callback named in its address. */
function answer(script: HTMLScriptElement, api: unknown) {
  const callback = new URL(script.src).searchParams.get('onload') ?? '';
  (window as unknown as Slots)['grecaptcha'] = api;
  (window as unknown as Slots)[callback] && ((window as unknown as Slots)[callback] as () => void)();
}

const api = { render: () => 0, reset: () => undefined };

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  for (const script of injected()) script.remove();
  Reflect.deleteProperty(window, 'grecaptcha');
});

describe('reCAPTCHA loader', () => {
  it('loads the script once, in explicit mode with a uniquely named callback, and shares it', async () => {
    const { loadRecaptcha } = await freshLoader();
    const first = loadRecaptcha(env());
    const second = loadRecaptcha(env());
    expect(injected()).toHaveLength(1);
    const [script] = injected();
    const address = new URL(script!.src);
    expect(address.searchParams.get('render')).toBe('explicit');
    expect(address.searchParams.get('onload')).toMatch(/^tavuRecaptchaReady\d+$/);
    answer(script!, api);
    await expect(first).resolves.toBe(api);
    await expect(second).resolves.toBe(api);
    // The callback is not left behind on the page.
    expect(Object.keys(window).some((name) => name.startsWith('tavuRecaptchaReady'))).toBe(false);
    await expect(loadRecaptcha(env())).resolves.toBe(api);
    expect(injected()).toHaveLength(1);
  });

  it.each([
    ['gives up after 15 seconds', 'recaptcha_timeout', () => vi.advanceTimersByTime(15_000)],
    ['refuses a script without render', 'recaptcha_unavailable', () => answer(injected()[0]!, { reset: () => undefined })],
    ['reports a load error', 'recaptcha_load_failed', () => injected()[0]!.dispatchEvent(new Event('error'))],
  ])('%s, and loads again on the next attempt', async (_case, code, fail) => {
    const { loadRecaptcha } = await freshLoader();
    const attempt = loadRecaptcha(env());
    fail();
    await expect(attempt).rejects.toMatchObject({ code });
    expect(injected()).toHaveLength(0);
    const retry = loadRecaptcha(env());
    const scripts = injected();
    expect(scripts).toHaveLength(1);
    answer(scripts[0]!, api);
    await expect(retry).resolves.toBe(api);
  });

  it('a late callback after the time-out changes nothing', async () => {
    const { loadRecaptcha } = await freshLoader();
    const attempt = loadRecaptcha(env());
    const [script] = injected();
    const callback = new URL(script!.src).searchParams.get('onload') ?? '';
    vi.advanceTimersByTime(15_000);
    await expect(attempt).rejects.toMatchObject({ code: 'recaptcha_timeout' });
    expect((window as unknown as Slots)[callback]).toBeUndefined();
  });
});
