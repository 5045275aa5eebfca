// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { useMemorySlots } from '../../lib/accounts/testing/memorySlots';
import { installFakeHost, installPlainBrowser } from '../../lib/desktop/testing/fakeHostBridge';
import { saveSession } from '../../lib/session/record';
import { fakeService, sessionFor } from '../../lib/session/testing/fakeService';
import { render, settle } from '../../testing/render';
import { LocaleProvider } from '../common/LocaleContext';
import { builtInLocale } from '../common/testing/forms';
import { PasskeySection } from './PasskeySection';

const session = sessionFor('u1', 'r1');
const config = { 'GET /v1/auth/passkey/config': () => ({ body: { enabled: true } }) };
const oneKey = { passkeys: [{ id: 'p1', name: 'Laptop', created_at: '2026-03-01T10:00:00.000Z' }] };

function signedInBrowser() {
  installPlainBrowser();
  useMemorySlots();
  saveSession(session);
  vi.stubGlobal('PublicKeyCredential', class {});
  vi.stubGlobal('navigator', { userAgent: navigator.userAgent, credentials: {} });
}

async function renderSection() {
  const container = await render(
    <LocaleProvider store={builtInLocale()}>
      <PasskeySection session={session} />
    </LocaleProvider>,
  );
  for (let i = 0; i < 5; i++) await settle();
  return container;
}

describe('the passkey section', () => {
  it.each([
    ['inside the desktop host', () => installFakeHost(), { enabled: true }],
    ['when the service has passkeys off', () => undefined, { enabled: false }],
  ])('is not shown %s, and the list is not fetched', async (_name, setUp, answer) => {
    signedInBrowser();
    setUp();
    const seen = fakeService({ 'GET /v1/auth/passkey/config': () => ({ body: answer }) });
    const container = await renderSection();
    expect(container.querySelector('[data-section="passkeys"]')).toBeNull();
    expect(seen.map((r) => r.path)).not.toContain('/v1/auth/passkeys');
  });

  it('shows a list that does not load as a failure, and trying again loads it', async () => {
    signedInBrowser();
    let calls = 0;
    fakeService({
      ...config,
      'GET /v1/auth/passkeys': () => (++calls === 1 ? { status: 500, body: { error: { code: 'internal', message: 'x' } } } : { body: oneKey }),
    });
    const container = await renderSection();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Your passkeys could not be loaded.');
    expect(container.querySelector('li')).toBeNull();
    const retry = [...container.querySelectorAll('button')].find((b) => b.textContent === 'Try again');
    act(() => retry?.click());
    for (let i = 0; i < 5; i++) await settle();
    expect(container.querySelector('[role="alert"]')).toBeNull();
    expect(container.querySelector('li')?.textContent).toMatch(/^Laptop/);
  });

  it('shows a refusal that needs no password with the service message, without a password prompt, and keeps the passkey', async () => {
    signedInBrowser();
    const seen = fakeService({
      ...config,
      'GET /v1/auth/passkeys': () => ({ body: oneKey }),
      'DELETE /v1/auth/passkeys/p1': () => ({ status: 404, body: { error: { code: 'passkey_not_found', message: 'Passkey bulunamadı' } } }),
    });
    const container = await renderSection();
    act(() => container.querySelector<HTMLButtonElement>('button[data-passkey="p1"]')?.click());
    for (let i = 0; i < 5; i++) await settle();
    expect(container.querySelector('form[data-step-up]')).toBeNull();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Passkey bulunamadı');
    expect(container.querySelectorAll('li')).toHaveLength(1);
    expect(seen.filter((r) => r.method === 'DELETE')).toHaveLength(1);
  });
});
