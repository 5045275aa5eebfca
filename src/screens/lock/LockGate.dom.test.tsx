// @vitest-environment jsdom
import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { lockCover } from '../../lib/applock/cover';
import { lockDue, noteHidden, setLockTimeout, setPin } from '../../lib/applock/lock';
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

  it('leaves the page behind it unreachable while it covers, and gives it back as it was when unlocked', async () => {
    const shortcut = vi.fn();
    document.addEventListener('keydown', shortcut);
    // A sheet the app had portalled to the body before the lock came, hidden for its own reasons.
    const sheet = document.createElement('div');
    sheet.setAttribute('aria-hidden', 'false');
    document.body.append(sheet);
    const container = await renderInEnglish(
      <>
        <LockGate />
        <main data-screen="shell">
          <textarea name="composer" />
        </main>
      </>,
    );
    expect(lockCover.isCovered()).toBe(true);
    const behind = [container, sheet];
    for (const element of behind) expect([element.hasAttribute('inert'), element.getAttribute('aria-hidden')]).toEqual([true, 'true']);
    expect(screen()!.closest('[inert]')).toBeNull();
    expect(screen()!.closest('[aria-hidden="true"]')).toBeNull();

    // A menu opened behind the lock (a timer, a message) is covered as it arrives.
    const late = document.createElement('div');
    act(() => document.body.append(late));
    await act(() => Promise.resolve());
    expect(late.hasAttribute('inert')).toBe(true);

    // Keys aimed at the page behind never reach its shortcuts; keys in the PIN field are the lock's.
    act(() => void document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', altKey: true, bubbles: true })));
    expect(shortcut).not.toHaveBeenCalled();
    act(() => void field().dispatchEvent(new KeyboardEvent('keydown', { key: '2', bubbles: true })));
    expect(shortcut).toHaveBeenCalledTimes(1);

    typeInto(field(), '2468');
    act(() => button().click());
    await until(() => screen() === null);
    expect(lockCover.isCovered()).toBe(false);
    expect([container.hasAttribute('inert'), container.hasAttribute('aria-hidden')]).toEqual([false, false]);
    expect([sheet.hasAttribute('inert'), sheet.getAttribute('aria-hidden')]).toEqual([false, 'false']);
    expect(late.hasAttribute('inert')).toBe(false);
    act(() => void document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', altKey: true, bubbles: true })));
    expect(shortcut).toHaveBeenCalledTimes(2);
    document.removeEventListener('keydown', shortcut);
    sheet.remove();
    late.remove();
  });

  it('comes back over the page when the tab returns after the timeout', async () => {
    sessionStorage.setItem('tavu.lock.unlocked', '1');
    setLockTimeout(0);
    await renderInEnglish(<LockGate />);
    expect(screen()).toBeNull();
    noteHidden();
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    expect(screen()).not.toBeNull();
    expect(lockCover.isCovered()).toBe(true);
  });
});
