// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { useMemorySlots } from '../../lib/accounts/testing/memorySlots';
import { installPlainBrowser } from '../../lib/desktop/testing/fakeHostBridge';
import { saveSession, type Session } from '../../lib/session/record';
import { fakeService, sessionFor } from '../../lib/session/testing/fakeService';
import { settle } from '../../testing/render';
import { renderInEnglish, typeInto } from '../common/testing/forms';
import { PasswordSection } from './PasswordSection';
import Settings from './Settings';

const session = sessionFor('u1', 'r1');
const current = 'correct horse battery staple';

function signedIn(who: Session = session) {
  installPlainBrowser();
  useMemorySlots();
  saveSession(who);
}

async function settleAll() {
  for (let i = 0; i < 5; i++) await settle();
}

const field = (container: HTMLElement, name: string) => container.querySelector<HTMLInputElement>(`input[name="${name}"]`);

async function fillAndSave(container: HTMLElement, next: string, confirmation: string) {
  typeInto(field(container, 'current_password'), current);
  typeInto(field(container, 'new_password'), next);
  typeInto(field(container, 'confirm_password'), confirmation);
  act(() => container.querySelector<HTMLButtonElement>('button[type="submit"]')?.click());
  await settleAll();
}

describe('changing the password', () => {
  it.each([
    ['8 ASCII characters', 'abcdefgh', 'abcdefgh', 3, 'Your password has been changed. Devices signed out: 3.'],
    ['4 two-byte characters (8 bytes)', 'ğüşö', 'ğüşö', 0, 'Your password has been changed.'],
    ['72 bytes', 'ş'.repeat(36), 'ş'.repeat(36), 1, 'Your password has been changed. Devices signed out: 1.'],
  ])('sends %s and clears the fields', async (_name, next, confirmation, signedOut, shown) => {
    signedIn();
    const seen = fakeService({ 'POST /v1/me/password': () => ({ body: { signed_out_devices: signedOut } }) });
    const container = await renderInEnglish(<PasswordSection session={session} />);
    await fillAndSave(container, next, confirmation);
    expect(seen.map((r) => [r.method, r.path, r.body])).toEqual([['POST', '/v1/me/password', { current_password: current, new_password: next }]]);
    expect(container.querySelector('[role="status"]')?.textContent).toBe(shown);
    expect(['current_password', 'new_password', 'confirm_password'].map((name) => field(container, name)?.value)).toEqual(['', '', '']);
  });

  it.each([
    ['73 bytes', 'a'.repeat(73), 'a'.repeat(73), 'new_password', 'The password must be 8 to 72 bytes long (some letters take two or more).'],
    ['7 characters', 'abcdefg', 'abcdefg', 'new_password', 'The password must be 8 to 72 bytes long (some letters take two or more).'],
    ['37 two-byte characters (74 bytes, 37 characters)', 'ş'.repeat(37), 'ş'.repeat(37), 'new_password', 'The password must be 8 to 72 bytes long (some letters take two or more).'],
    ['a confirmation that differs', 'abcdefgh', 'abcdefgH', 'confirm_password', 'Passwords do not match.'],
  ])('refuses %s without asking the service and keeps what was typed', async (_name, next, confirmation, marked, shown) => {
    signedIn();
    const seen = fakeService({});
    const container = await renderInEnglish(<PasswordSection session={session} />);
    await fillAndSave(container, next, confirmation);
    expect(seen).toEqual([]);
    expect(container.querySelector('[role="alert"]')?.textContent).toBe(shown);
    expect(field(container, marked)?.getAttribute('aria-invalid')).toBe('true');
    expect(document.activeElement).toBe(field(container, marked));
    expect(field(container, 'new_password')?.value).toBe(next);
  });

  it.each([
    ['a wrong current password with the service message', { status: 403, body: { error: { code: 'invalid_password', message: 'Şifre yanlış' } } }, 'Şifre yanlış', 'current_password'],
    ['a failure without a message with the fallback', { status: 400, body: {} }, 'That did not work. Try again.', 'new_password'],
  ])('shows %s and keeps the fields', async (_name, reply, shown, focused) => {
    signedIn();
    fakeService({ 'POST /v1/me/password': () => reply });
    const container = await renderInEnglish(<PasswordSection session={session} />);
    await fillAndSave(container, 'abcdefgh', 'abcdefgh');
    expect(container.querySelector('[role="alert"]')?.textContent).toBe(shown);
    expect(field(container, 'current_password')?.value).toBe(current);
    expect(document.activeElement).toBe(field(container, focused));
  });

  it('can be saved only when all three fields are filled', async () => {
    signedIn();
    fakeService({});
    const container = await renderInEnglish(<PasswordSection session={session} />);
    const save = container.querySelector<HTMLButtonElement>('button[type="submit"]');
    typeInto(field(container, 'current_password'), current);
    typeInto(field(container, 'new_password'), 'abcdefgh');
    expect(save?.disabled).toBe(true);
    typeInto(field(container, 'confirm_password'), 'abcdefgh');
    expect(save?.disabled).toBe(false);
  });

  it.each([
    ['an account without a password', false, false],
    ['an account with a password', true, true],
    ['a session that does not say', undefined, true],
  ])('is in the settings dialog for %s: %s', async (_name, credentialsSet, shown) => {
    const who = { ...session, user: { ...session.user, ...(credentialsSet === undefined ? {} : { credentials_set: credentialsSet }) } };
    signedIn(who);
    fakeService({});
    const container = await renderInEnglish(<Settings session={who} onClose={() => undefined} />);
    await settleAll();
    expect(container.querySelector('[data-section="lock"]')).not.toBeNull();
    expect(container.querySelector('[data-section="password"]') !== null).toBe(shown);
  });
});
