// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { useMemorySlots } from '../../lib/accounts/testing/memorySlots';
import { installFakeHost, installPlainBrowser } from '../../lib/desktop/testing/fakeHostBridge';
import { loadSession } from '../../lib/session/record';
import { fakeService, sessionFor } from '../../lib/session/testing/fakeService';
import { settle } from '../../testing/render';
import { renderInEnglish, typeInto } from '../common/testing/forms';
import { UserForm } from './UserForm';

function renderForm(onShowTab = vi.fn()) {
  return renderInEnglish(<UserForm onShowTab={onShowTab} />);
}

async function submit(container: HTMLElement) {
  act(() => container.querySelector<HTMLButtonElement>('button[type="submit"]')?.click());
  for (let i = 0; i < 20; i++) await settle();
}

describe('the username form', () => {
  it('asks for the second-factor code when the service wants one, and sends it from then on', async () => {
    installPlainBrowser();
    useMemorySlots();
    const seen = fakeService({
      'GET /v1/me': () => ({ body: {} }),
      'POST /v1/auth/login': (r) =>
        (r.body as { totp_code?: string }).totp_code === '123456'
          ? { body: { ...sessionFor('u1', 'r1'), device: { id: 'd-u1' } } }
          : { status: 401, body: { error: { code: 'totp_required', message: 'Enter the code from your authenticator app.' } } },
    });
    const container = await renderForm();
    expect(container.querySelector('input[name="totp"]')).toBeNull();
    typeInto(container.querySelector('input[name="username"]'), 'u1');
    typeInto(container.querySelector('input[name="password"]'), 'pw');
    await submit(container);
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Enter the code from your authenticator app.');
    const totp = container.querySelector<HTMLInputElement>('input[name="totp"]');
    expect(totp?.placeholder).toBe('6 haneli kod');
    expect(container.querySelector(`label[for="${totp?.id}"]`)?.textContent).toBe('Doğrulama kodu');
    typeInto(totp, '12a34-5678');
    expect(totp?.value).toBe('123456');
    await submit(container);
    const logins = seen.filter((r) => r.path === '/v1/auth/login').map((r) => (r.body as { totp_code?: string }).totp_code);
    expect(logins).toEqual([undefined, '123456']);
    expect(loadSession()?.user.id).toBe('u1');
  });

  it('offers the phone and QR tabs from the help section', async () => {
    installPlainBrowser();
    useMemorySlots();
    fakeService({});
    const onShowTab = vi.fn();
    const container = await renderForm(onShowTab);
    const buttons = [...container.querySelectorAll<HTMLButtonElement>('.signin-help button')];
    expect(buttons.map((b) => b.textContent)).toEqual(['Use a phone code', 'Use a QR code']);
    act(() => buttons.forEach((b) => b.click()));
    expect(onShowTab.mock.calls).toEqual([['phone'], ['qr']]);
  });
});

describe('the passkey button', () => {
  class FakePublicKeyCredential {}
  const webAuthn = () => {
    vi.stubGlobal('PublicKeyCredential', FakePublicKeyCredential);
    vi.stubGlobal('navigator', { userAgent: navigator.userAgent, credentials: {} });
  };

  it('is shown in a browser when the service has passkeys on', async () => {
    installPlainBrowser();
    useMemorySlots();
    webAuthn();
    fakeService({ 'GET /v1/auth/passkey/config': () => ({ body: { enabled: true } }) });
    const container = await renderForm();
    for (let i = 0; i < 5; i++) await settle();
    expect(container.querySelector('.passkey-login button')?.textContent).toBe('Passkey ile gir');
  });

  it('is never shown inside the desktop host', async () => {
    installPlainBrowser();
    useMemorySlots();
    installFakeHost();
    webAuthn();
    fakeService({ 'GET /v1/auth/passkey/config': () => ({ body: { enabled: true } }) });
    const container = await renderForm();
    await settle();
    expect(container.querySelector('.passkey-login')).toBeNull();
  });
});
