// The app lock inside the real desktop host, over a chat opened behind it: keys never leave the
// lock screen, nothing can be written, and a message that arrives stays unread until the PIN.
import assert from 'node:assert/strict';
import { it } from 'node:test';
import { waitFor } from '../../../host/tests/smoke/desktop_session.mjs';
import { lockEntries } from '../support/applock.mjs';
import { bodiesFrom, chatBetween, peerReadSeq, readBy, write } from '../support/serviceChats.mjs';
import { press, screenshot, useServiceAndHost } from './hostSession.mjs';

const run = useServiceAndHost();
const pin = '2468';

const present = (page, selector) => page.evaluate(`document.querySelector(${JSON.stringify(selector)}) !== null`);
const focusInLock = (page) => page.evaluate(`document.activeElement?.closest('[data-screen="lock"]') !== null`);

it('keeps a chat opened behind the lock out of reach and unread until the PIN is entered', async () => {
  const { service } = run;
  const ayla = await service.register('masaustu_kilit', 'Ayla');
  const bora = await service.register('masaustu_yazan', 'Bora');
  const conversationId = await chatBetween(service, ayla, bora);

  const page = await run.startHost();
  await waitFor('the sign-in screen', () => present(page, '[data-screen="auth"]'));
  const stored = { 'tavu.session': JSON.stringify(ayla), 'tavu.lang': 'en', ...lockEntries(pin, 0) };
  // A link to the chat: it opens behind the lock a new window starts with.
  await page
    .evaluate(`for (const [k, v] of Object.entries(${JSON.stringify(stored)})) localStorage.setItem(k, v); location.search = '?c=${conversationId}'`)
    .catch(() => undefined);
  await waitFor('the lock over the chat', async () => (await present(page, '[data-screen="lock"]')) && present(page, `[data-chat-view="${conversationId}"]`));
  const arriving = await write(service, bora, conversationId, 'Masaüstünde kilitliyken');
  await waitFor('the message behind the lock', () => page.evaluate(`[...document.querySelectorAll('[data-message-id]')].some((e) => e.textContent.includes('kilitliyken'))`));

  for (let i = 0; i < 6; i++) {
    await press(page, 'Tab');
    assert.equal(await focusInLock(page), true, 'Tab left the lock screen');
  }
  await press(page, 'Tab', { shift: true });
  assert.equal(await focusInLock(page), true, 'Shift+Tab left the lock screen');
  const composer = `document.querySelector('[data-chat-view="${conversationId}"] textarea[name="composer"]')`;
  assert.equal(await page.evaluate(`${composer}.focus(); document.activeElement === ${composer}`), false);
  await page.send('Input.insertText', { text: 'kilitliyken yazı' });
  await press(page, 'Enter');
  assert.equal(await page.evaluate(`${composer}.value`), '');
  assert.equal(await page.evaluate(`document.getElementById('root').inert && document.getElementById('root').getAttribute('aria-hidden')`), 'true');
  assert.deepEqual(await bodiesFrom(service, ayla, conversationId, bora), ['Merhaba']);
  assert.ok((await peerReadSeq(service, bora, conversationId)) < arriving.seq, 'read while locked');
  await screenshot(page, 'desktop-lock-over-chat.png');

  await page.evaluate(`document.querySelector('[data-screen="lock"] input[name="pin"]').focus()`);
  await page.send('Input.insertText', { text: pin });
  await press(page, 'Enter');
  await waitFor('the lock to lift', async () => !(await present(page, '[data-screen="lock"]')));
  await readBy(service, bora, conversationId, arriving.seq);
  await screenshot(page, 'desktop-lock-lifted.png');
  page.close();
});
