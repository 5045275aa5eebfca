// @vitest-environment jsdom
import { act } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { lockDue, setPin } from '../../lib/applock/lock';
import { renderInEnglish, typeInto } from '../common/testing/forms';
import LockGate from './LockGate';

const screen = () => document.querySelector<HTMLElement>('[data-screen="lock"]');
const field = () => screen()!.querySelector<HTMLInputElement>('input[name="pin"]')!;
const button = () => screen()!.querySelector<HTMLButtonElement>('button[type="submit"]')!;

/** Waits for the PIN hashing, which runs for real. */
async function until(condition: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !condition(); i++) await act(() => new Promise<void>((resolve) => setTimeout(resolve, 20)));
  expect(condition()).toBe(true);
}

beforeEach(async () => {
  localStorage.clear();
  await setPin('2468');
  // A fresh tab: the PIN was set elsewhere, so the lock is due.
  sessionStorage.clear();
});

describe('the lock screen', () => {
  it('takes only digits, clears and refocuses the field after a wrong PIN, and goes away after the right one', async () => {
    await renderInEnglish(<LockGate />);
    expect(document.activeElement).toBe(field());
    typeInto(field(), '2a4');
    expect(field().value).toBe('24');
    expect(button().disabled).toBe(true);

    typeInto(field(), '1111');
    button().focus();
    act(() => button().click());
    await until(() => screen()!.querySelector('[role="alert"]') !== null);
    const alert = screen()!.querySelector<HTMLElement>('[role="alert"]')!;
    expect(alert.textContent).toBe('Wrong PIN');
    expect(field().value).toBe('');
    expect(field().getAttribute('aria-invalid')).toBe('true');
    expect(field().getAttribute('aria-describedby')).toBe(alert.id);
    expect(document.activeElement).toBe(field());

    typeInto(field(), '2468');
    act(() => button().click());
    await until(() => screen() === null);
    expect(lockDue()).toBe(false);
  });
});
