import { describe, expect, it } from 'vitest';
import { notifyDesktop } from './notifyDesktop';
import { installFakeHost, installPlainBrowser } from './testing/fakeHostBridge';

describe('notifyDesktop', () => {
  it('answers false outside the desktop host', async () => {
    installPlainBrowser();
    await expect(notifyDesktop('Tavu', 'Masaüstü bildirimleri açık')).resolves.toBe(false);
  });

  it.each([
    ['title and body', 'Tavu', 'Masaüstü bildirimleri açık'],
    ['an empty body', 'Ayşe arıyor', ''],
  ])('sends %s as "notify_incoming_call" and answers true', async (_case, title, body) => {
    const calls = installFakeHost();
    await expect(notifyDesktop(title, body)).resolves.toBe(true);
    expect(calls).toEqual([{ command: 'notify_incoming_call', args: { title, body } }]);
  });

  it('answers false when the host cannot show the notification', async () => {
    installFakeHost(() => {
      throw new Error('notification service unavailable');
    });
    await expect(notifyDesktop('Tavu', 'x')).resolves.toBe(false);
  });
});
