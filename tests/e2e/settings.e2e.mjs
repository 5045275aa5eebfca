import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { openShell } from './support/browser.mjs';
import { screenshots, useServiceAndBrowser } from './support/suite.mjs';

const suite = useServiceAndBrowser();

const dialog = '[data-screen="settings"]';
const lockSection = `${dialog} [data-section="lock"]`;
const linkSection = `${dialog} [data-section="link"]`;


async function openSettings(page) {
  await page.click('button[data-entry="settings"]');
  await page.waitForSelector(dialog);
}

const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const focusedName = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.getAttribute('name'));

/** Makes the tab hidden and visible again, as switching away and back does. */
async function hideAndShow(page) {
  await page.evaluate(() => {
    for (const state of ['hidden', 'visible']) {
      Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }
  });
}

async function unlock(page, pin) {
  await page.waitForSelector('[data-screen="lock"]');
  await page.fill('[data-screen="lock"] input[name="pin"]', pin);
  await page.press('[data-screen="lock"] input[name="pin"]', 'Enter');
  await page.waitForSelector('[data-screen="lock"]', { state: 'detached' });
}

describe('settings: app lock', () => {
  it('sets a PIN, changes the timeout and the folder switch, locks, changes the PIN and turns the lock off', async () => {
    const session = await suite.service.register('settings_lock', 'Ayar');
    const context = await suite.browser.newContext({ viewport: { width: 1100, height: 760 }, locale: 'en-US' });
    const page = await openShell(context, suite.service.origin, session);

    // The entry opens a dialog that takes focus; Escape closes it and focus returns to the entry.
    await openSettings(page);
    assert.equal(await focusedName(page), 'Close settings');
    await page.keyboard.press('Escape');
    await page.waitForSelector(dialog, { state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-entry')), 'settings');

    await openSettings(page);
    // Tab stays inside the dialog: from the close button backwards lands on its last control.
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate((d) => document.querySelector(d)?.contains(document.activeElement), dialog), true);

    const enable = `${lockSection} button[type="submit"]`;
    await page.fill(`${lockSection} input[name="pin"]`, '2a46b8');
    assert.equal(await page.inputValue(`${lockSection} input[name="pin"]`), '2468');
    await page.fill(`${lockSection} input[name="confirm"]`, '2469');
    assert.equal(await page.isEnabled(enable), false);
    await page.fill(`${lockSection} input[name="confirm"]`, '2468');
    assert.equal(await page.innerText(enable), 'Turn on app lock');
    await page.click(enable);
    await page.waitForSelector(`${lockSection}[data-lock="on"]`);
    assert.equal(await page.innerText(`${lockSection} [role="status"]`), 'App lock is on');
    assert.match(await stored(page, 'tavu.lock.pin'), /^p2\$200000\$[0-9a-f]{64}$/);
    assert.equal(await page.innerText(`${lockSection} [data-lock-method]`), 'PIN');

    // The default timeout is one minute; choosing "Immediately" stores 0.
    assert.equal(await page.isChecked(`${lockSection} input[type="radio"][value="60000"]`), true);
    await page.click(`${lockSection} label:has(input[value="0"])`);
    assert.equal(await stored(page, 'tavu.lock.timeout'), '0');
    assert.equal(await page.isChecked(`${lockSection} [role="switch"]`), true);
    await page.click(`${lockSection} [role="switch"]`);
    assert.equal(await stored(page, 'tavu.lock.hideChats'), '0');

    await page.screenshot({ path: path.join(screenshots, 'settings-lock-hearth-en-wide.png') });
    await page.keyboard.press('Escape');

    // With the timeout at once, leaving the tab brings the lock back.
    await hideAndShow(page);
    await unlock(page, '2468');
    await page.waitForSelector('[data-screen="shell"]');

    // A new tab starts locked.
    const second = await context.newPage();
    await second.goto(`${suite.service.origin}/`);
    await unlock(second, '2468');
    await second.close();

    // Changing the PIN asks for the current one.
    await openSettings(page);
    await page.click(`${lockSection} button:text-is("Change PIN")`);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'current');
    await page.fill(`${lockSection} input[name="current"]`, '1111');
    await page.fill(`${lockSection} input[name="new"]`, '135790');
    await page.fill(`${lockSection} input[name="confirm"]`, '135790');
    await page.click(`${lockSection} button:text-is("Save PIN")`);
    await page.waitForSelector(`${lockSection} [role="alert"]:text-is("PIN yanlış")`);
    assert.equal(await page.inputValue(`${lockSection} input[name="current"]`), '');
    await page.fill(`${lockSection} input[name="current"]`, '2468');
    await page.click(`${lockSection} button:text-is("Save PIN")`);
    await page.waitForSelector(`${lockSection} [role="status"]:text-is("PIN changed")`);
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Change PIN');

    // Turning the lock off asks for the current PIN and clears the lock.
    await page.click(`${lockSection} button:text-is("Turn off app lock")`);
    await page.waitForSelector(`${lockSection} :text-is("Kilidi kapatmak için mevcut PIN'i gir")`);
    await page.fill(`${lockSection} input[name="current"]`, '2468');
    await page.click(`${lockSection} form button[type="submit"]`);
    await page.waitForSelector(`${lockSection} [role="alert"]:text-is("PIN yanlış")`);
    await page.fill(`${lockSection} input[name="current"]`, '135790');
    await page.click(`${lockSection} form button[type="submit"]`);
    await page.waitForSelector(`${lockSection}[data-lock="off"]`);
    assert.equal(await page.innerText(`${lockSection} [role="status"]`), 'App lock is off');
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem('tavu.lock.pin'), localStorage.getItem('tavu.lock.salt')]), [null, null]);
    await hideAndShow(page);
    assert.equal(await page.$('[data-screen="lock"]'), null);
    await context.close();
  });

  it('looks right in both themes, wide and narrow, in English and Turkish', async () => {
    for (const [theme, lang, width, height] of [
      ['hearth', 'en', 1100, 760],
      ['hearth', 'tr', 390, 800],
      ['classic', 'tr', 1100, 760],
      ['classic', 'en', 390, 800],
    ]) {
      // Each context signs in afresh: starting the app rotates the stored refresh token.
      const session = await suite.service.register(`look_${theme}_${lang}_${String(width)}`, 'Görünüm');
      const context = await suite.browser.newContext({ viewport: { width, height }, locale: 'en-US' });
      const page = await openShell(context, suite.service.origin, session, { lang, theme });
      await openSettings(page);
      const size = width > 600 ? 'wide' : 'narrow';
      await page.screenshot({ path: path.join(screenshots, `settings-off-${theme}-${lang}-${size}.png`) });
      const box = await page.locator(`${dialog}`).boundingBox();
      // Narrow screens get the whole width; wide ones a side panel.
      assert.equal(Math.round(box.width), width > 600 ? 480 : width);
      await page.fill(`${lockSection} input[name="pin"]`, '1234');
      await page.fill(`${lockSection} input[name="confirm"]`, '1234');
      await page.click(`${lockSection} button[type="submit"]`);
      await page.waitForSelector(`${lockSection}[data-lock="on"]`);
      await page.screenshot({ path: path.join(screenshots, `settings-on-${theme}-${lang}-${size}.png`) });
      await page.locator(linkSection).scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(screenshots, `settings-link-${theme}-${lang}-${size}.png`) });
      await context.close();
    }
  });
});

/** The new device's side, done by hand in a signed-out page: asks for a link request with a fresh identity key. */
function askToLink(page) {
  return page.evaluate(async () => {
    const bytes = crypto.getRandomValues(new Uint8Array(32));
    const key = btoa(String.fromCharCode(...bytes));
    const response = await fetch('/v1/auth/qr/new', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Platform': 'web' },
      body: JSON.stringify({ platform: 'web', device_name: 'Web Tavu', identity_pubkey: key }),
    });
    return { ...(await response.json()), key };
  });
}

function linkStatus(page, { id, secret }) {
  return page.evaluate(
    async ([i, s]) => {
      const response = await fetch(`/v1/auth/qr/${i}/status`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Platform': 'web' },
        body: JSON.stringify({ secret: s }),
      });
      return response.json();
    },
    [id, secret],
  );
}

describe('settings: device linking', () => {
  it('approves a link request with the app-lock PIN and the password, and the new device signs in', async () => {
    const session = await suite.service.register('link_owner', 'Bağlayan');
    const owner = await suite.browser.newContext({ viewport: { width: 1100, height: 760 }, locale: 'en-US' });
    const page = await openShell(owner, suite.service.origin, session);
    await openSettings(page);
    await page.fill(`${lockSection} input[name="pin"]`, '8642');
    await page.fill(`${lockSection} input[name="confirm"]`, '8642');
    await page.click(`${lockSection} button[type="submit"]`);
    await page.waitForSelector(`${linkSection} input[name="pin"]`);

    const newcomer = await suite.browser.newContext({ viewport: { width: 900, height: 700 }, locale: 'en-US' });
    const other = await newcomer.newPage();
    await other.goto(`${suite.service.origin}/`);
    await other.waitForSelector('[data-screen="auth"]');
    const request = await askToLink(other);
    assert.equal(request.key_mode, 'device-local-v1');
    const payload = `tavu://link?id=${request.id}&s=${encodeURIComponent(request.secret)}&pk=${encodeURIComponent(request.key)}`;

    const code = `${linkSection} input[name="link"]`;
    const pin = `${linkSection} input[name="pin"]`;
    const approve = `${linkSection} button[type="submit"]:text-is("Link device")`;
    const alert = `${linkSection} > [role="alert"]`;
    assert.equal(await page.getAttribute(code, 'placeholder'), 'tavu://link?id=...&s=...');

    // The button waits for a code and, with the lock on, four PIN digits.
    await page.fill(code, payload);
    assert.equal(await page.isEnabled(approve), false);
    await page.fill(pin, '1111');
    await page.click(approve);
    await page.waitForSelector(`${alert}:text-is("Uygulama kilidi PIN'i yanlış")`);
    assert.equal(await page.inputValue(pin), '');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'pin');

    // A code that is not a link request is refused before anything is sent.
    await page.fill(code, payload.replace(request.id, 'not-a-uuid'));
    await page.fill(pin, '8642');
    await page.click(approve);
    await page.waitForSelector(`${alert}:text-is("Geçerli cihaz bağlama karekodu gerekiyor.")`);

    // The service asks for the password; cancelling leaves the request pending.
    const stepUp = `${linkSection} form[data-step-up]`;
    await page.fill(code, payload);
    await page.fill(pin, '8642');
    await page.click(approve);
    await page.waitForSelector(`${stepUp} :text-is("Cihaz bağlamak için hesap şifreni doğrula")`);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'password');
    await page.click(`${stepUp} button:text-is("İptal")`);
    await page.waitForSelector(stepUp, { state: 'detached' });
    assert.equal(await page.inputValue(code), payload);
    assert.equal((await linkStatus(other, request)).status, 'pending');

    // A wrong password fails the step-up with the service's message.
    await page.fill(pin, '8642');
    await page.click(approve);
    await page.fill(`${stepUp} input[name="password"]`, 'not the password');
    await page.click(`${stepUp} button:text-is("Doğrula ve bağla")`);
    await page.waitForSelector(alert);
    assert.notEqual(await page.innerText(alert), 'Cihaz bağlandı. Web/masaüstü oturum açacak.');
    assert.equal((await linkStatus(other, request)).status, 'pending');

    // The query part alone is enough; the PIN is asked once, the password then links the device.
    await page.fill(code, payload.slice('tavu://link?'.length));
    await page.fill(pin, '8642');
    await page.click(approve);
    await page.fill(`${stepUp} input[name="password"]`, 'correct horse battery staple');
    await page.screenshot({ path: path.join(screenshots, 'settings-link-stepup-hearth-en-wide.png') });
    await page.press(`${stepUp} input[name="password"]`, 'Enter');
    await page.waitForSelector(`${linkSection} [role="status"]:text-is("Cihaz bağlandı. Web/masaüstü oturum açacak.")`);
    assert.equal(await page.inputValue(code), '');

    // The new device gets its own session, bound to the key it sent, and lands in the main screen.
    const answer = await linkStatus(other, request);
    assert.equal(answer.status, 'approved');
    assert.equal(answer.identity_pubkey, request.key);
    assert.equal('identity_priv' in answer, false);
    assert.equal(answer.user.id, session.user.id);
    assert.notEqual(answer.device_id, session.device_id);
    await other.evaluate((record) => localStorage.setItem('tavu.session', JSON.stringify(record)), {
      access_token: answer.access_token,
      refresh_token: answer.refresh_token,
      user: answer.user,
      device_id: answer.device_id,
    });
    await other.reload();
    await other.waitForSelector('[data-screen="shell"]');
    assert.match(await other.innerText('[data-screen="shell"]'), /Bağlayan/);
    await newcomer.close();
    await owner.close();
  });
});
