import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { enterPin, lockEntries } from './support/applock.mjs';
import { seedStorage } from './support/browser.mjs';
import { bubble, openConversationWith } from './support/chatPage.mjs';
import { bodiesFrom, chatBetween, peerReadSeq, readBy, write } from './support/serviceChats.mjs';
import { screenshots, useServiceAndBrowser } from './support/suite.mjs';

const suite = useServiceAndBrowser();
const pin = '2468';

/** The tab is hidden and shown again, as switching away and back does. */
function leaveAndReturn(page) {
  return page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
    delete document.visibilityState;
    document.dispatchEvent(new Event('visibilitychange'));
  });
}

/** Everything a person behind the lock could try; none of it may reach the chat. */
async function tryThePageBehind(page, conversationId) {
  const focusInLock = () => page.evaluate(() => document.activeElement?.closest('[data-screen="lock"]') !== null);
  for (const key of [...Array(8).fill('Tab'), 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    assert.equal(await focusInLock(), true, `${key} left the lock screen`);
  }
  // Neither a script's focus nor a click lands in the composer behind the lock.
  const composer = page.locator(`[data-chat-view="${conversationId}"] textarea[name="composer"]`);
  await composer.evaluate((element) => element.focus());
  assert.equal(await composer.evaluate((element) => document.activeElement === element), false);
  const box = await composer.boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  assert.equal(await focusInLock(), true, 'a click took the focus out of the lock screen');
  await page.keyboard.type('kilitliyken');
  await page.keyboard.press('Enter');
  assert.equal(await composer.inputValue(), '');
  // Nothing of the chat is left for assistive technology: only the lock screen.
  const tree = await page.locator('body').ariaSnapshot();
  assert.doesNotMatch(tree, /Merhaba|Bora/);
  assert.match(tree, /Tavu/);
}

describe('a chat behind the app lock', () => {
  it('cannot be reached, written to or read until the PIN is entered, whether the lock came at start or when the tab came back', async () => {
    const ayla = await suite.service.register('kilit_ayla', 'Ayla');
    const bora = await suite.service.register('kilit_bora', 'Bora');
    const conversationId = await chatBetween(suite.service, ayla, bora);
    await write(suite.service, bora, conversationId, 'Bora burada');

    const context = await suite.browser.newContext({ viewport: { width: 1100, height: 720 }, locale: 'en-US' });
    await seedStorage(context, suite.service.origin, { 'tavu.session': JSON.stringify(ayla), 'tavu.lang': 'en', ...lockEntries(pin, 0) });
    const page = await context.newPage();
    // A link to the chat opens it behind the lock that every new tab starts with.
    await page.goto(`${suite.service.origin}/?c=${conversationId}`);
    await page.waitForSelector('[data-screen="lock"]');
    await bubble(page, 'Bora burada').waitFor({ state: 'attached' });
    const arriving = await write(suite.service, bora, conversationId, 'Kilit açılınca oku');
    await bubble(page, 'Kilit açılınca oku').waitFor({ state: 'attached' });
    await tryThePageBehind(page, conversationId);
    assert.deepEqual(await bodiesFrom(suite.service, ayla, conversationId, bora), ['Merhaba']);
    assert.ok((await peerReadSeq(suite.service, bora, conversationId)) < arriving.seq, 'read while locked');
    await page.screenshot({ path: path.join(screenshots, 'lock-over-chat-hearth-en.png') });

    await enterPin(page, pin);
    await page.waitForSelector('[data-screen="lock"]', { state: 'detached' });
    await readBy(suite.service, bora, conversationId, arriving.seq);
    await page.fill('textarea[name="composer"]', 'Kilit açıldı');
    await page.press('textarea[name="composer"]', 'Enter');
    await bubble(page, 'Kilit açıldı').waitFor();

    // With a timeout of 0 even a reload locks; then away and back: the lock covers the open chat again.
    await page.evaluate(() => localStorage.setItem('tavu.theme', 'classic'));
    await page.reload();
    await enterPin(page, pin);
    await page.waitForSelector('[data-screen="lock"]', { state: 'detached' });
    await openConversationWith(page, 'Bora');
    await leaveAndReturn(page);
    await page.waitForSelector('[data-screen="lock"]');
    const later = await write(suite.service, bora, conversationId, 'Yine kilitli');
    await bubble(page, 'Yine kilitli').waitFor({ state: 'attached' });
    await tryThePageBehind(page, conversationId);
    assert.ok((await peerReadSeq(suite.service, bora, conversationId)) < later.seq, 'read while locked again');
    await page.screenshot({ path: path.join(screenshots, 'lock-over-chat-classic-en.png') });
    await enterPin(page, pin);
    await readBy(suite.service, bora, conversationId, later.seq);
    await context.close();
  });
});
