// @vitest-environment jsdom
import { act, StrictMode } from 'react';
import { describe, expect, it } from 'vitest';
import { base64Of, installFakeHost, installPlainBrowser } from '../../lib/desktop/testing/fakeHostBridge';
import { render, settle } from '../../testing/render';
import { BootScreen } from './BootScreen';
import { checkHostKey } from './hostKey';

const secret = Uint8Array.from({ length: 32 }, (_, i) => 255 - i);

function fails(text: string): () => never {
  return () => {
    throw new Error(text);
  };
}

function hostLine(container: HTMLElement): string {
  return container.querySelector('[role="status"]')?.textContent ?? '';
}

function notifyButton(container: HTMLElement): HTMLButtonElement | null {
  return container.querySelector('button');
}

describe('BootScreen', () => {
  it('in a browser shows the name, "Web" and the links, and no desktop controls', async () => {
    installPlainBrowser();
    const container = await render(<BootScreen hostKey={null} />);

    expect(container.querySelector('h1')?.textContent).toBe('Tavu');
    expect(hostLine(container)).toBe('Web');
    expect(notifyButton(container)).toBeNull();
    const external = container.querySelector<HTMLAnchorElement>('a[target="_blank"]');
    expect(external?.href).toMatch(/^https:\/\//);
    expect(container.querySelector('a[href="/privacy"]')?.textContent).toBe('Gizlilik');
  });

  it('shows the waiting line while the host key is being fetched', async () => {
    installFakeHost();
    const container = await render(<BootScreen hostKey={new Promise(() => {})} />);
    expect(hostLine(container)).toBe('Masaüstü · anahtar bekleniyor');
  });

  it('asks the host once and reports the key ready without ever showing it', async () => {
    const encoded = base64Of(secret);
    const calls = installFakeHost(() => encoded);
    const container = await render(
      <StrictMode>
        <BootScreen hostKey={checkHostKey()} />
      </StrictMode>,
    );
    await settle();

    expect(hostLine(container)).toBe('Masaüstü · anahtar hazır');
    expect(calls).toEqual([{ command: 'vault_secret', args: {} }]);
    expect(document.documentElement.outerHTML).not.toContain(encoded);
  });

  it.each([
    ['the host reports an error', fails('anahtarlık kaydı bozuk')],
    ['the host answers 16 bytes', () => base64Of(secret.subarray(0, 16))],
  ])('reports the key missing when %s', async (_case, answer) => {
    installFakeHost(answer);
    const container = await render(<BootScreen hostKey={checkHostKey()} />);
    await settle();
    expect(hostLine(container)).toBe('Masaüstü · anahtar alınamadı');
  });

  it.each([
    ['shown', () => null, 'Bildirim gönderildi'],
    ['refused', fails('notification service unavailable'), 'Bildirim gönderilemedi'],
  ])('sends the test notification and says when it was %s', async (_case, answer, feedback) => {
    const calls = installFakeHost((call) => (call.command === 'vault_secret' ? base64Of(secret) : answer()));
    const container = await render(<BootScreen hostKey={checkHostKey()} />);
    await settle();

    await act(async () => notifyButton(container)?.click());
    await settle();

    expect(calls).toContainEqual({
      command: 'notify_incoming_call',
      args: { title: 'Tavu', body: 'Masaüstü bildirimleri açık' },
    });
    expect(container.querySelector('[aria-live]')?.textContent).toBe(feedback);
  });
});
