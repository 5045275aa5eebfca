// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../lib/api/errors';
import { anna, makeStore } from '../../lib/people/testing';
import { render } from '../../testing/render';
import { typeInto } from '../common/testing/forms';
import { MyCode } from './MyCode';

// jsdom has no canvas to draw codes on; the stand-in image carries the code's text.
vi.mock('../../lib/qr/image', () => ({ contactCodeImage: async (text: string) => `data:text/plain,${encodeURIComponent(text)}` }));

const self = { id: 'u-me', username: 'me' };

afterEach(() => {
  vi.useRealTimers();
});

async function tick(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

/** Whole seconds, one at a time: each tick schedules the next after the screen updated. */
async function seconds(n: number) {
  for (let i = 0; i < n; i++) await tick(1000);
}

async function mountCode(overrides: Parameters<typeof makeStore>[0] = {}) {
  vi.useFakeTimers();
  const made = makeStore(overrides);
  const container = await render(<MyCode store={made.store} self={self} />);
  await tick(0);
  return { ...made, container };
}

const payload = (container: HTMLElement) => container.querySelector<HTMLImageElement>('[data-code-payload]')?.dataset['codePayload'];
const countdown = (container: HTMLElement) => container.querySelector('[data-countdown]')?.textContent;

describe('my contact code', () => {
  it('counts down once a second and renews itself when its time is up, voiding the old one', async () => {
    let rotations = 0;
    const { container, count } = await mountCode({
      meQr: () => Promise.resolve({ payload: 'tavu://add?u=me&id=u-me&t=first', expires_in: 3 }),
      rotateMeQr: () => Promise.resolve({ payload: `tavu://add?u=me&id=u-me&t=r${++rotations}`, expires_in: 90 }),
    });
    expect(container.querySelector('.my-code__name')?.textContent).toBe('@me');
    expect(payload(container)).toBe('tavu://add?u=me&id=u-me&t=first');
    expect(countdown(container)).toBe('3 sn sonra yenilenir');
    await seconds(1);
    expect(countdown(container)).toBe('2 sn sonra yenilenir');
    await seconds(2);
    expect(countdown(container)).toBe('Yenileniyor…');
    expect(count('rotateMeQr')).toBe(0);
    // A code lasts at least five seconds before it is renewed.
    await seconds(1);
    expect(count('rotateMeQr')).toBe(0);
    await seconds(1);
    expect(count('rotateMeQr')).toBe(1);
    expect(payload(container)).toBe('tavu://add?u=me&id=u-me&t=r1');
    expect(countdown(container)).toBe('90 sn sonra yenilenir');

    act(() => container.querySelector<HTMLButtonElement>('[data-action="renew-code"]')!.click());
    await tick(0);
    expect(payload(container)).toBe('tavu://add?u=me&id=u-me&t=r2');
  });

  it('says so when the code cannot be had', async () => {
    const { container } = await mountCode({ meQr: () => Promise.reject(new ApiError(500, '')) });
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Karekod alınamadı');
    expect(container.querySelector<HTMLButtonElement>('[data-action="copy-code"]')!.disabled).toBe(true);
  });

  it.each([
    ['a code of someone else connects and clears the field', 'tavu://add?u=anna&id=u-anna&t=tok', null, { qr_token: 'tok' }],
    ['a link without a token asks by id and name', 'https://tavu.example/add?u=anna&id=u-anna', null, { user_id: 'u-anna', username: 'anna' }],
    ['a web sign-in code is not a contact', 'tavu://link?id=abc&s=secret', 'Bu web giriş karekodu. Ayarlar > Web bağla ile onayla.', null],
    ['anything else is not ours', 'merhaba', 'Bu Tavu karekodu değil.', null],
  ])('pasted: %s', async (_name, text, error, body) => {
    const { container, calls, chats } = await mountCode({ sendFriendRequest: () => Promise.resolve({ relation: 'outgoing', user: anna }) });
    const field = container.querySelector<HTMLInputElement>('input[name="people-code"]')!;
    typeInto(field, text);
    act(() => container.querySelector<HTMLButtonElement>('[data-action="add-by-code"]')!.click());
    await tick(0);
    expect(container.querySelector('[data-error="code"]')?.textContent ?? null).toBe(error);
    expect(calls.filter((c) => c.name === 'sendFriendRequest').map((c) => c.args[0])).toEqual(body ? [body] : []);
    expect(chats.length).toBe(body ? 1 : 0);
    expect(field.value).toBe(body ? '' : text);
  });

  it('one’s own pasted code sends nothing', async () => {
    const { container, calls, notices } = await mountCode();
    typeInto(container.querySelector<HTMLInputElement>('input[name="people-code"]'), 'tavu://add?u=me&id=u-me&t=first');
    act(() => container.querySelector<HTMLButtonElement>('[data-action="add-by-code"]')!.click());
    await tick(0);
    expect(calls.some((c) => c.name === 'sendFriendRequest')).toBe(false);
    expect(notices).toEqual([['Bu senin karekodun', 4]]);
  });
});
