// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { useMemorySlots } from '../../lib/accounts/testing/memorySlots';
import { installPlainBrowser } from '../../lib/desktop/testing/fakeHostBridge';
import { defaultSecretOn } from '../../lib/privacy/settings';
import { saveSession } from '../../lib/session/record';
import { fakeService, sessionFor } from '../../lib/session/testing/fakeService';
import { settle } from '../../testing/render';
import { renderInEnglish } from '../common/testing/forms';
import { PrivacySection } from './PrivacySection';

const session = sessionFor('u1', 'r1');
const stored = {
  last_seen: 'everybody',
  profile_photo: 'everybody',
  group_invites: 'everybody',
  calls: 'everybody',
  default_disappear_sec: 0,
  read_receipts: true,
  typing: true,
  find_by_phone: true,
  find_by_username: true,
};

async function settleAll() {
  for (let i = 0; i < 5; i++) await settle();
}

/** A service that keeps the settings and answers each change with the whole of them. */
async function renderWith(patch?: () => { status: number; body: unknown }) {
  installPlainBrowser();
  useMemorySlots();
  saveSession(session);
  let settings: Record<string, unknown> = { ...stored };
  const seen = fakeService({
    'GET /v1/me/privacy': () => ({ body: { privacy: settings } }),
    'PATCH /v1/me/privacy': (request) => {
      if (patch) return patch();
      settings = { ...settings, ...(request.body as object) };
      return { body: { privacy: settings } };
    },
  });
  const container = await renderInEnglish(<PrivacySection session={session} />);
  await settleAll();
  return { seen, container };
}

const section = (container: HTMLElement) => container.querySelector<HTMLElement>('[data-section="privacy"]');
const option = (container: HTMLElement, group: string, label: string) =>
  [...container.querySelectorAll<HTMLLabelElement>(`[data-choice="${group}"] label`)].find((l) => l.textContent === label)?.querySelector('input') ?? null;
const toggle = (container: HTMLElement, name: string) => container.querySelector<HTMLInputElement>(`input[name="${name}"]`);
const patches = (seen: { method: string; path: string; body: unknown }[]) => seen.filter((r) => r.method === 'PATCH').map((r) => r.body);

describe('the privacy section', () => {
  it('stays hidden when the settings do not load', async () => {
    installPlainBrowser();
    useMemorySlots();
    saveSession(session);
    fakeService({ 'GET /v1/me/privacy': () => ({ status: 500, body: { error: { code: 'internal', message: 'x' } } }) });
    const container = await renderInEnglish(<PrivacySection session={session} />);
    await settleAll();
    expect(section(container)).toBeNull();
  });

  const changes = [
    { name: 'last seen to contacts', act: (c: HTMLElement) => option(c, 'last_seen', 'Contacts'), sent: { last_seen: 'contacts' } },
    { name: 'group invites to nobody', act: (c: HTMLElement) => option(c, 'group_invites', 'Nobody'), sent: { group_invites: 'nobody' } },
    { name: 'calls to contacts', act: (c: HTMLElement) => option(c, 'calls', 'Contacts'), sent: { calls: 'contacts' } },
    { name: 'a one-day default timer', act: (c: HTMLElement) => option(c, 'default_disappear_sec', '1 gün'), sent: { default_disappear_sec: 86400 } },
    { name: 'username search off', act: (c: HTMLElement) => toggle(c, 'find_by_username'), sent: { find_by_username: false } },
    { name: 'typing off', act: (c: HTMLElement) => toggle(c, 'typing'), sent: { typing: false } },
  ];
  it.each(changes)('sends only the changed field for $name and shows the answer', async ({ act: target, sent }) => {
    const { seen, container } = await renderWith();
    act(() => target(container)?.click());
    await settleAll();
    expect(patches(seen)).toEqual([sent]);
    expect(container.querySelector('[role="status"]')?.textContent).toBe('Privacy saved');
    // The chosen radio is now checked; a switch that was on is now off.
    const after = target(container);
    expect(after?.checked).toBe(after?.type === 'radio');
  });

  it('turns new chats secret or not on this device too', async () => {
    const { seen, container } = await renderWith();
    expect(toggle(container, 'default_secret_chats')?.checked).toBe(true);
    act(() => toggle(container, 'default_secret_chats')?.click());
    await settleAll();
    expect(patches(seen)).toEqual([{ default_secret_chats: false }]);
    expect(defaultSecretOn()).toBe(false);
    expect(toggle(container, 'default_secret_chats')?.checked).toBe(false);
  });

  it('shows a refused change with its message and keeps what was shown', async () => {
    const { container } = await renderWith(() => ({ status: 400, body: { error: { code: 'invalid_field', message: 'Nope' } } }));
    act(() => option(container, 'last_seen', 'Nobody')?.click());
    await settleAll();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Nope');
    expect(option(container, 'last_seen', 'Everyone')?.checked).toBe(true);
    expect(option(container, 'last_seen', 'Nobody')?.checked).toBe(false);
  });
});
