// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { useMemorySlots } from '../../lib/accounts/testing/memorySlots';
import { installPlainBrowser } from '../../lib/desktop/testing/fakeHostBridge';
import { loadSession, saveSession, type User } from '../../lib/session/record';
import { sessionStore } from '../../lib/session/store';
import { fakeService } from '../../lib/session/testing/fakeService';
import { settle } from '../../testing/render';
import { renderInEnglish, typeInto } from '../common/testing/forms';
import SetupAccount from './SetupAccount';

const phoneUser = (fields: Partial<User> = {}): User => ({ id: 'u1', username: 'p5551234', display_name: 'Tavu', credentials_set: false, ...fields });

/** Signs the page's store in as `user` and renders the form over nothing. */
async function signedInAs(user: User) {
  installPlainBrowser();
  useMemorySlots();
  const session = { access_token: 'a1', refresh_token: 'r1', user, device_id: 'd1' };
  saveSession(session);
  act(() => sessionStore.adoptStoredChange(() => undefined));
  return renderInEnglish(<SetupAccount />);
}

const field = (container: HTMLElement, name: string) => container.querySelector<HTMLInputElement>(`input[name="${name}"]`);
const buttons = (container: HTMLElement) => [...container.querySelectorAll('button')].map((b) => b.textContent);

describe('account completion', () => {
  it('leaves the placeholders out, shows the deadline, and saves through the service into the session', async () => {
    const seen = fakeService({
      'POST /v1/auth/email/send': () => ({ body: { ok: true, dev_code: '424242' } }),
      'POST /v1/me/credentials': (r) => ({ body: { user: { ...phoneUser(), ...(r.body as object), credentials_set: true } } }),
    });
    const container = await signedInAs(phoneUser({ email: 'me@example.test', credentials_until: '2027-03-05T12:00:00Z' }));
    expect(container.querySelector('h2')?.textContent).toBe('Complete your account');
    expect(container.textContent).toContain('Complete it by March 5, 2027');
    expect([field(container, 'display_name')?.value, field(container, 'username')?.value, field(container, 'email')?.value]).toEqual([
      '',
      '',
      'me@example.test',
    ]);
    expect(buttons(container)).toContain('Later');

    act(() => container.querySelector<HTMLButtonElement>('button:not([type="submit"]):not(:disabled)')?.click());
    await settle();
    expect(container.querySelector('[role="status"]')?.textContent).toMatch(/424242$/);

    typeInto(field(container, 'display_name'), 'Ayşe');
    typeInto(field(container, 'username'), 'Ayse');
    typeInto(field(container, 'password'), 'a long password');
    typeInto(field(container, 'email_code'), '424242');
    act(() => container.querySelector<HTMLFormElement>('form')?.requestSubmit());
    for (let i = 0; i < 5; i++) await settle();
    expect(seen.find((r) => r.path === '/v1/me/credentials')?.body).toEqual({
      display_name: 'Ayşe',
      username: 'ayse',
      password: 'a long password',
      email: 'me@example.test',
      email_code: '424242',
    });
    expect(loadSession()?.user).toMatchObject({ username: 'ayse', credentials_set: true });
    expect(sessionStore.getState().session?.user.display_name).toBe('Ayşe');
  });

  it('keeps the form and shows the service message when saving fails', async () => {
    fakeService({ 'POST /v1/me/credentials': () => ({ status: 400, body: { error: { code: 'invalid_email_code', message: 'The e-mail code is wrong.' } } }) });
    const container = await signedInAs(phoneUser({ display_name: 'Ali', username: 'ali' }));
    expect(field(container, 'display_name')?.value).toBe('Ali');
    expect(field(container, 'username')?.value).toBe('ali');
    typeInto(field(container, 'password'), 'a long password');
    typeInto(field(container, 'email'), 'ali@example.test');
    typeInto(field(container, 'email_code'), '000000');
    act(() => container.querySelector<HTMLFormElement>('form')?.requestSubmit());
    for (let i = 0; i < 5; i++) await settle();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('The e-mail code is wrong.');
    expect(loadSession()?.user.credentials_set).toBe(false);
  });

  it('offers no way to postpone once the deadline has passed', async () => {
    fakeService({});
    const container = await signedInAs(phoneUser({ credentials_expired: true }));
    expect(container.querySelector('h2')?.textContent).toBe('Complete your account to continue');
    expect(buttons(container)).not.toContain('Later');
    expect(buttons(container)).toContain('Send a new code');
  });

  it('"Later" hides the form until the page is loaded again', async () => {
    fakeService({});
    const container = await signedInAs(phoneUser());
    const later = [...container.querySelectorAll('button')].find((b) => b.textContent === 'Later');
    act(() => later?.click());
    expect(container.querySelector('[data-screen="setup"]')).toBeNull();
    const again = await renderInEnglish(<SetupAccount />);
    expect(again.querySelector('[data-screen="setup"]')).toBeNull();
  });
});
