import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { enterPin, lockEntries } from './support/applock.mjs';
import { seedStorage } from './support/browser.mjs';
import { screenshots, useServiceAndBrowser } from './support/suite.mjs';

const suite = useServiceAndBrowser();

describe('app lock', () => {
  it('covers the main screen until the PIN is entered, locking out after six wrong PINs', async () => {
    const session = await suite.service.register('lock_user', 'Kilitli');
    const context = await suite.browser.newContext({ viewport: { width: 900, height: 640 }, locale: 'en-US' });
    await context.clock.install({ time: new Date('2026-03-01T10:00:00Z') });
    await seedStorage(context, suite.service.origin, { 'tavu.session': JSON.stringify(session), 'tavu.lang': 'en', ...lockEntries('2468') });

    const page = await context.newPage();
    await page.goto(`${suite.service.origin}/`);
    await page.waitForSelector('[data-screen="lock"]');
    await page.waitForFunction(() => document.activeElement?.getAttribute('name') === 'pin', undefined, { timeout: 5000 });
    // Letters are dropped and the button waits for four digits.
    await page.fill('[data-screen="lock"] input[name="pin"]', '2a4');
    assert.equal(await page.inputValue('[data-screen="lock"] input[name="pin"]'), '24');
    assert.equal(await page.isEnabled('[data-screen="lock"] button'), false);

    for (let i = 1; i <= 5; i++) {
      await enterPin(page, '1111');
      await page.waitForFunction((n) => localStorage.getItem('tavu.lk.fails') === String(n), i);
      assert.equal(await page.innerText('[data-screen="lock"] [role="alert"]'), 'Wrong PIN');
    }
    await enterPin(page, '1111');
    await page.waitForFunction(() => localStorage.getItem('tavu.lk.fails') === '6');
    assert.equal(await page.innerText('[data-screen="lock"] [role="alert"]'), 'Wrong PIN (30 sn bekle)');
    await page.screenshot({ path: path.join(screenshots, 'lock-hearth-en.png') });

    // During the lock-out even the right PIN is refused, and not counted.
    await context.clock.fastForward(10_000);
    await enterPin(page, '2468');
    await page.waitForFunction(() => document.querySelector('[role="alert"]')?.textContent === 'Wrong PIN (20 sn bekle)');
    assert.equal(await page.evaluate(() => localStorage.getItem('tavu.lk.fails')), '6');

    await context.clock.fastForward(21_000);
    await enterPin(page, '2468');
    await page.waitForSelector('[data-screen="lock"]', { state: 'detached' });
    await page.waitForSelector('[data-screen="shell"]');
    assert.equal(await page.evaluate(() => localStorage.getItem('tavu.lk.fails')), null);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('tavu.lock.unlocked')), '1');

    // The tab stays unlocked across a reload.
    await page.reload();
    await page.waitForSelector('[data-screen="shell"]');
    assert.equal(await page.$('[data-screen="lock"]'), null);
    await context.close();
  });
});
