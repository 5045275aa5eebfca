import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { openWithPreferences, storedSession } from './support/browser.mjs';
import { screenshots, useServiceAndBrowser } from './support/suite.mjs';

const password = 'tavu sign-in test';

const suite = useServiceAndBrowser();

function newContext(options = {}) {
  return suite.browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en-US', ...options });
}

/** Opens the sign-in screen with a chosen theme and language already stored. */
function openSignIn(context, preferences) {
  return openWithPreferences(context, suite.service.origin, preferences);
}

/** Waits until the field named `name` holds the focus (focus moves after the render that follows a click). */
function focusMovesTo(page, name) {
  return page.waitForFunction((n) => document.activeElement?.getAttribute('name') === n, name, { timeout: 5000 });
}

async function mailedCode(email) {
  const { messages } = await suite.service.call('GET', `/__test/mailbox?to=${encodeURIComponent(email)}`);
  return messages.at(-1)?.code;
}

describe('username and password', () => {
  it('registers with the e-mail code, lands on the main screen, and signs in again in a second context', async () => {
    const email = 'signin.first@example.test';
    const first = await newContext();
    const page = await openSignIn(first);
    // The username field has the focus and lower-cases what is typed.
    await focusMovesTo(page, 'username');
    await page.click('.auth-form__switch button');
    await focusMovesTo(page, 'username');
    await page.keyboard.type('Signin.First');
    assert.equal(await page.inputValue('input[name="username"]'), 'signin.first');
    await page.fill('input[name="display_name"]', 'İlk Kişi');
    await page.fill('input[name="email"]', email);
    await page.click('button:has-text("Get email code")');
    await page.waitForSelector('[role="status"]');
    await focusMovesTo(page, 'email_code');
    const code = await mailedCode(email);
    assert.match(code, /^\S+$/);
    await page.fill('input[name="email_code"]', code);
    await page.fill('input[name="password"]', password);
    await page.screenshot({ path: path.join(screenshots, 'register-hearth-en.png') });
    await page.press('input[name="password"]', 'Enter');
    await page.waitForSelector('[data-screen="shell"]');
    assert.match(await page.innerText('[data-screen="shell"]'), /İlk Kişi/);
    const registered = await storedSession(page);
    assert.equal(registered.user.username, 'signin.first');

    const second = await newContext();
    const other = await openSignIn(second);
    await other.fill('input[name="username"]', email);
    await other.fill('input[name="password"]', password);
    await other.click('button[type="submit"]');
    await other.waitForSelector('[data-screen="shell"]');
    const signedIn = await storedSession(other);
    assert.equal(signedIn.user.id, registered.user.id);
    assert.notEqual(signedIn.device_id, registered.device_id);
    await first.close();
    await second.close();
  });

  it('shows the service error for a wrong password and a wrong e-mail code, and keeps the forms filled', async () => {
    await suite.service.register('signin_second', 'İkinci');
    const context = await newContext({ locale: 'tr-TR' });
    const page = await openSignIn(context, { lang: 'tr' });
    await page.fill('input[name="username"]', 'signin_second');
    await page.fill('input[name="password"]', 'not the password');
    await page.click('button[type="submit"]');
    assert.match(await page.innerText('[role="alert"]'), /Wrong username or password/);
    assert.equal(await page.inputValue('input[name="username"]'), 'signin_second');
    assert.equal(await page.isEnabled('button[type="submit"]'), true);
    await page.screenshot({ path: path.join(screenshots, 'signin-error-hearth-tr.png') });

    await page.click('.auth-form__switch button');
    await page.fill('input[name="username"]', 'signin_third');
    await page.fill('input[name="email"]', 'signin.third@example.test');
    await page.fill('input[name="email_code"]', '000000');
    await page.fill('input[name="password"]', password);
    await page.click('button[type="submit"]');
    await page.waitForSelector('[role="alert"]');
    assert.notEqual(await page.innerText('[role="alert"]'), '');
    assert.equal(await storedSession(page), null);
    assert.equal(await page.inputValue('input[name="email"]'), 'signin.third@example.test');
    await context.close();
  });

  it('shows the busy state while the service answers', async () => {
    await suite.service.register('signin_fourth', 'Dördüncü');
    const context = await newContext();
    const page = await openSignIn(context);
    await suite.service.call('POST', '/__test/faults', { method: 'POST', path: '/v1/auth/login', delay_ms: 1500, count: 1 });
    await page.fill('input[name="username"]', 'signin_fourth');
    await page.fill('input[name="password"]', 'correct horse battery staple');
    await page.click('button[type="submit"]');
    await page.waitForSelector('button[type="submit"]:disabled');
    assert.match(await page.innerText('button[type="submit"]'), /Signing in…/);
    await page.waitForSelector('[data-screen="shell"]');
    await context.close();
  });
});

describe('sign-in screen looks', () => {
  for (const theme of ['hearth', 'classic']) {
    for (const lang of ['en', 'tr']) {
      for (const [width, height] of [
        [1280, 800],
        [390, 780],
      ]) {
        it(`${theme}, ${lang}, ${width} wide`, async () => {
          const context = await newContext({ viewport: { width, height } });
          const page = await openSignIn(context, { theme, lang });
          assert.match(await page.innerText('[data-screen="auth"]'), /Tavu/);
          assert.ok(await page.$('a[target="_blank"][href^="https:"]'));
          // Nothing sticks out sideways on a narrow screen.
          assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
          await page.screenshot({ path: path.join(screenshots, `signin-${theme}-${lang}-${width}.png`), fullPage: true });
          await context.close();
        });
      }
    }
  }
});
