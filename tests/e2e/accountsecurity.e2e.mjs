import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { openShell, storedSession } from './support/browser.mjs';
import { screenshots, useServiceAndBrowser } from './support/suite.mjs';

const suite = useServiceAndBrowser();

const dialog = '[data-screen="settings"]';
const passwordSection = `${dialog} [data-section="password"]`;
const reglockSection = `${dialog} [data-section="reglock"]`;
const stepUpForm = `${reglockSection} form[data-step-up]`;
const oldPassword = 'correct horse battery staple';
const newPassword = 'şifre değişti 2026';

async function openSettings(page) {
  await page.click('button[data-entry="settings"]');
  await page.waitForSelector(dialog);
}

/** Another device of the account, signed in through the service and holding the session the client keeps. */
async function signInElsewhere(username) {
  const answer = await suite.service.call('POST', '/v1/auth/login', { username, password: oldPassword, platform: 'web', device_name: 'Web Tavu' });
  return { access_token: answer.access_token, refresh_token: answer.refresh_token, user: answer.user, device_id: answer.device.id };
}

async function reglockOnService(page) {
  const { access_token: token } = await storedSession(page);
  return (await suite.service.call('GET', '/v1/me/reglock', undefined, token)).enabled;
}

/** Turns the registration lock on or off with `pins`, answering the password question the service asks for. */
async function switchReglock(page, { pins, submit, prompt, confirm, done, after }) {
  for (const [name, value] of Object.entries(pins)) await page.fill(`${reglockSection} input[name="${name}"]`, value);
  await page.click(`${reglockSection} button:text-is("${submit}")`);
  await page.waitForSelector(`${stepUpForm} [role="alert"]:text-is("${prompt}")`);
  // The question takes focus, so the password can be typed at once.
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'password');
  await page.keyboard.type(newPassword);
  await page.click(`${stepUpForm} button:text-is("${confirm}")`);
  await page.waitForSelector(`${reglockSection}[data-reglock="${after}"] [role="status"]:text-is("${done}")`);
  assert.equal(await page.$(stepUpForm), null);
}

describe('settings: password and registration lock', () => {
  it('changes the password with another device signed in, then turns the registration lock on and off through the password question', async () => {
    const session = await suite.service.register('guvenlik_ada', 'Ada');
    const context = await suite.browser.newContext({ viewport: { width: 1100, height: 900 }, locale: 'en-US' });
    const page = await openShell(context, suite.service.origin, session);
    const otherContext = await suite.browser.newContext({ viewport: { width: 1100, height: 760 }, locale: 'en-US' });
    const other = await openShell(otherContext, suite.service.origin, await signInElsewhere('guvenlik_ada'));

    await openSettings(page);
    await page.locator(passwordSection).scrollIntoViewIfNeeded();
    const save = `${passwordSection} button[type="submit"]`;
    await page.fill(`${passwordSection} input[name="current_password"]`, oldPassword);
    await page.fill(`${passwordSection} input[name="new_password"]`, newPassword);
    assert.equal(await page.isEnabled(save), false);
    await page.fill(`${passwordSection} input[name="confirm_password"]`, newPassword);
    await page.click(save);
    await page.waitForSelector(`${passwordSection} [role="status"]:text-is("Your password has been changed. Devices signed out: 1.")`);
    for (const name of ['current_password', 'new_password', 'confirm_password']) {
      assert.equal(await page.inputValue(`${passwordSection} input[name="${name}"]`), '');
    }
    await page.screenshot({ path: path.join(screenshots, 'settings-password-hearth-en.png') });

    // The other device is sent to sign-in; this one stays in.
    await other.waitForSelector('[data-screen="auth"]', { timeout: 15_000 });
    await otherContext.close();
    assert.equal(await page.$('[data-screen="shell"]') !== null, true);

    await page.locator(reglockSection).scrollIntoViewIfNeeded();
    assert.equal(await page.getAttribute(reglockSection, 'data-reglock'), 'off');
    await switchReglock(page, {
      pins: { new_reglock_pin: 'kilit-246810', repeat_reglock_pin: 'kilit-246810' },
      submit: 'Kayıt kilidini aç',
      prompt: 'Kayıt kilidini açmak için hesap şifreni doğrula',
      confirm: 'Doğrula ve aç',
      done: 'Kayıt kilidi açıldı',
      after: 'on',
    });
    assert.equal(await reglockOnService(page), true);
    await page.screenshot({ path: path.join(screenshots, 'settings-reglock-on-hearth-en.png') });

    await switchReglock(page, {
      pins: { reglock_pin: 'kilit-246810' },
      submit: 'Kayıt kilidini kapat',
      prompt: 'Kayıt kilidini kapatmak için hesap şifreni doğrula',
      confirm: 'Doğrula ve kapat',
      done: 'Kayıt kilidi kapatıldı',
      after: 'off',
    });
    assert.equal(await reglockOnService(page), false);
    await context.close();
  });

  it('looks right in the dark theme, in Turkish, narrow', async () => {
    const session = await suite.service.register('guvenlik_koyu', 'Koyu');
    const context = await suite.browser.newContext({ viewport: { width: 390, height: 844 }, locale: 'tr-TR' });
    const page = await openShell(context, suite.service.origin, session, { lang: 'tr', theme: 'classic' });
    await openSettings(page);
    await page.locator(passwordSection).scrollIntoViewIfNeeded();
    await page.fill(`${passwordSection} input[name="current_password"]`, oldPassword);
    await page.fill(`${passwordSection} input[name="new_password"]`, 'kısa');
    await page.fill(`${passwordSection} input[name="confirm_password"]`, 'kısa');
    await page.click(`${passwordSection} button[type="submit"]`);
    await page.waitForSelector(`${passwordSection} [role="alert"]`);
    assert.equal(await page.innerText(`${passwordSection} [role="alert"]`), 'Şifre 8 ile 72 bayt arasında olmalı (bazı harfler iki bayt veya daha fazla sayılır).');
    await page.screenshot({ path: path.join(screenshots, 'settings-password-classic-tr-narrow.png') });

    await page.locator(reglockSection).scrollIntoViewIfNeeded();
    await page.fill(`${reglockSection} input[name="new_reglock_pin"]`, 'kilit-1357');
    await page.fill(`${reglockSection} input[name="repeat_reglock_pin"]`, 'kilit-1357');
    await page.click(`${reglockSection} button:text-is("Kayıt kilidini aç")`);
    await page.waitForSelector(stepUpForm);
    await page.screenshot({ path: path.join(screenshots, 'settings-reglock-stepup-classic-tr-narrow.png') });
    // Cancelling the question leaves the lock off.
    await page.click(`${stepUpForm} button:text-is("İptal")`);
    await page.waitForSelector(stepUpForm, { state: 'detached' });
    assert.equal(await page.getAttribute(reglockSection, 'data-reglock'), 'off');
    assert.equal(await reglockOnService(page), false);
    await context.close();
  });
});
