// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { useMemorySlots } from '../../lib/accounts/testing/memorySlots';
import { installPlainBrowser } from '../../lib/desktop/testing/fakeHostBridge';
import { render, settle } from '../../testing/render';
import { LocaleProvider } from '../common/LocaleContext';
import { builtInLocale } from '../common/testing/forms';
import { Root } from './Root';


async function until(container: HTMLElement, selector: string): Promise<Element> {
  // Bounded by time, not by turns: the lazily loaded screens take a while to transform on a busy machine.
  const deadline = Date.now() + 10_000;
  while (Date.now() < deadline) {
    const found = container.querySelector(selector);
    if (found !== null) return found;
    await settle();
  }
  throw new Error(`${selector} never appeared`);
}

describe('Root', () => {
  it('shows the waiting view while booting, then the sign-in screen when nobody is signed in', async () => {
    installPlainBrowser();
    useMemorySlots();
    const container = await render(
      <LocaleProvider store={builtInLocale()}>
        <Root />
      </LocaleProvider>,
    );
    expect(container.querySelector('[aria-busy="true"]')?.textContent).toContain('Signing in…');
    const auth = await until(container, '[data-screen="auth"]');
    expect(auth.querySelector('h1')?.textContent).toBe('Tavu');
    expect(auth.querySelector('h2')?.textContent).toBe('Sign in or create an account');
    // A wide window opens on the QR tab.
    expect(auth.querySelector('[role="tab"][aria-selected="true"]')?.getAttribute('data-tab')).toBe('qr');
    expect(auth.querySelector<HTMLAnchorElement>('a[target="_blank"]')?.href).toMatch(/^https:\/\//);
    expect(auth.querySelector('select')?.value).toBe('en');
  });
});
