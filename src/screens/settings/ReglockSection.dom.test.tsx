// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { useMemorySlots } from '../../lib/accounts/testing/memorySlots';
import { installPlainBrowser } from '../../lib/desktop/testing/fakeHostBridge';
import { saveSession } from '../../lib/session/record';
import { fakeService, sessionFor, type SeenRequest } from '../../lib/session/testing/fakeService';
import { settle } from '../../testing/render';
import { renderInEnglish, typeInto } from '../common/testing/forms';
import { ReglockSection } from './ReglockSection';

const session = sessionFor('u1', 'r1');
// jsdom lays nothing out; the password prompt scrolls itself into view when it opens.
Element.prototype.scrollIntoView ??= () => undefined;
const stepUpRequired = { status: 403, body: { error: { code: 'step_up_required', message: 'Önce şifreni doğrula' } } };

async function settleAll() {
  for (let i = 0; i < 5; i++) await settle();
}

const section = (container: HTMLElement) => container.querySelector<HTMLElement>('[data-section="reglock"]');
const input = (container: HTMLElement, name: string) => container.querySelector<HTMLInputElement>(`input[name="${name}"]`);
const button = (container: HTMLElement, text: string) => [...container.querySelectorAll('button')].find((b) => b.textContent === text);
const click = (target: HTMLElement | null | undefined) => act(() => target?.click());

/** Both directions of the switch: the fields they fill, the request they send and what they say. */
const directions = [
  {
    name: 'turning the lock on',
    before: false,
    fields: { new_reglock_pin: 'kilit-246810', repeat_reglock_pin: 'kilit-246810' },
    request: 'PUT /v1/me/reglock',
    submit: 'Kayıt kilidini aç',
    prompt: 'Kayıt kilidini açmak için hesap şifreni doğrula',
    confirm: 'Doğrula ve aç',
    done: 'Kayıt kilidi açıldı',
  },
  {
    name: 'turning the lock off',
    before: true,
    fields: { reglock_pin: 'kilit-246810' },
    request: 'DELETE /v1/me/reglock',
    submit: 'Kayıt kilidini kapat',
    prompt: 'Kayıt kilidini kapatmak için hesap şifreni doğrula',
    confirm: 'Doğrula ve kapat',
    done: 'Kayıt kilidi kapatıldı',
  },
];

async function renderWith(enabled: boolean, routes: Parameters<typeof fakeService>[0] = {}) {
  installPlainBrowser();
  useMemorySlots();
  saveSession(session);
  const seen = fakeService({ 'GET /v1/me/reglock': () => ({ body: { enabled } }), ...routes });
  const container = await renderInEnglish(<ReglockSection session={session} />);
  await settleAll();
  return { seen, container };
}

function fill(container: HTMLElement, fields: Record<string, string>) {
  for (const [name, value] of Object.entries(fields)) typeInto(input(container, name), value);
}

const sent = (seen: SeenRequest[], request: string) => seen.filter((r) => `${r.method} ${r.path}` === request);

describe('the registration lock section', () => {
  it.each([
    ['the status does not load', () => ({ status: 500, body: { error: { code: 'internal', message: 'x' } } })],
    ['the status answer says nothing', () => ({ body: {} })],
  ])('stays hidden when %s', async (_name, reply) => {
    const { container } = await renderWith(false, { 'GET /v1/me/reglock': reply });
    expect(section(container)).toBeNull();
  });

  it.each([
    ['five characters', 'abcde', 'abcde', false],
    ['six characters that match', 'abcdef', 'abcdef', true],
    ['six characters that differ', 'abcdef', 'abcdeg', false],
    ['six two-byte characters', 'şşşşşş', 'şşşşşş', true],
  ])('offers turning on for %s: %s', async (_name, pin, repeated, enabled) => {
    const { container } = await renderWith(false);
    fill(container, { new_reglock_pin: pin, repeat_reglock_pin: repeated });
    expect(button(container, 'Kayıt kilidini aç')?.disabled).toBe(!enabled);
  });

  it.each(directions)('$name asks for the password when the service wants it, then sends again with the token', async (direction) => {
    const { seen, container } = await renderWith(direction.before, {
      [direction.request]: (request) => (request.headers['X-Step-Up-Token'] === 'st-1' ? { body: { enabled: !direction.before } } : stepUpRequired),
      'POST /v1/auth/step-up': () => ({ body: { step_up_token: 'st-1' } }),
    });
    expect(section(container)?.dataset['reglock']).toBe(direction.before ? 'on' : 'off');
    fill(container, direction.fields);
    click(button(container, direction.submit));
    await settleAll();

    expect(container.querySelector('form[data-step-up] [role="alert"]')?.textContent).toBe(direction.prompt);
    typeInto(input(container, 'password'), 'correct horse battery staple');
    click(button(container, direction.confirm));
    await settleAll();

    expect(sent(seen, 'POST /v1/auth/step-up').map((r) => r.body)).toEqual([{ password: 'correct horse battery staple' }]);
    const tries = sent(seen, direction.request);
    expect(tries.map((r) => [r.body, r.headers['X-Step-Up-Token']])).toEqual([
      [{ pin: 'kilit-246810' }, undefined],
      [{ pin: 'kilit-246810' }, 'st-1'],
    ]);
    expect(container.querySelector('form[data-step-up]')).toBeNull();
    expect(container.querySelector('[role="status"]')?.textContent).toBe(direction.done);
    expect(section(container)?.dataset['reglock']).toBe(direction.before ? 'off' : 'on');
    expect([...container.querySelectorAll<HTMLInputElement>('input')].map((field) => field.value)).toEqual(direction.before ? ['', ''] : ['']);
  });

  it.each(directions)('$name: cancelling the password question sends nothing more and changes nothing', async (direction) => {
    const { seen, container } = await renderWith(direction.before, { [direction.request]: () => stepUpRequired });
    fill(container, direction.fields);
    click(button(container, direction.submit));
    await settleAll();
    click(button(container, 'İptal'));
    await settleAll();

    expect(sent(seen, 'POST /v1/auth/step-up')).toEqual([]);
    expect(sent(seen, direction.request)).toHaveLength(1);
    expect(container.querySelector('form[data-step-up]')).toBeNull();
    expect(container.querySelector('[role="status"], [role="alert"]')).toBeNull();
    expect(section(container)?.dataset['reglock']).toBe(direction.before ? 'on' : 'off');
    for (const [name, value] of Object.entries(direction.fields)) expect(input(container, name)?.value).toBe(value);
  });

  it.each([
    ['a wrong PIN with the service message', { status: 403, body: { error: { code: 'reglock_wrong', message: 'The registration lock PIN is wrong.' } } }, 'The registration lock PIN is wrong.'],
    ['a failure without a message with the fallback', { status: 400, body: {} }, 'İşlem başarısız'],
  ])('shows %s and stays on', async (_name, reply, shown) => {
    const { container } = await renderWith(true, { 'DELETE /v1/me/reglock': () => reply });
    fill(container, { reglock_pin: 'kilit-000000' });
    click(button(container, 'Kayıt kilidini kapat'));
    await settleAll();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe(shown);
    expect(section(container)?.dataset['reglock']).toBe('on');
    expect(document.activeElement).toBe(input(container, 'reglock_pin'));
  });

  it('shows a failing password check with its message and leaves the lock as it was', async () => {
    const { seen, container } = await renderWith(false, {
      'PUT /v1/me/reglock': () => stepUpRequired,
      'POST /v1/auth/step-up': () => ({ status: 403, body: { error: { code: 'invalid_password', message: 'Şifre yanlış' } } }),
    });
    fill(container, { new_reglock_pin: 'kilit-246810', repeat_reglock_pin: 'kilit-246810' });
    click(button(container, 'Kayıt kilidini aç'));
    await settleAll();
    typeInto(input(container, 'password'), 'wrong');
    click(button(container, 'Doğrula ve aç'));
    await settleAll();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Şifre yanlış');
    expect(sent(seen, 'PUT /v1/me/reglock')).toHaveLength(1);
    expect(section(container)?.dataset['reglock']).toBe('off');
  });
});
