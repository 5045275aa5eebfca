import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { openWithPreferences, storedSession } from './support/browser.mjs';
import { screenshots, useServiceAndBrowser } from './support/suite.mjs';

const suite = useServiceAndBrowser();

async function openSignIn(preferences) {
  const context = await suite.browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en-US' });
  return { context, page: await openWithPreferences(context, suite.service.origin, preferences) };
}

async function recoveryCode(email) {
  const { messages } = await suite.service.call('GET', `/__test/mailbox?to=${encodeURIComponent(email)}`);
  return messages.filter((m) => m.kind === 'recovery_code').at(-1)?.code;
}

describe('password recovery', () => {
  it('mails a code, refuses a bad code and a mismatch, sets the new password, and signs in with it', async () => {
    await suite.service.register('recover_me', 'Kurtarılan');
    const { context, page } = await openSignIn();
    await page.click('button:has-text("Forgot password")');
    await page.waitForSelector('[data-recovery-step="send"]');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'recovery_email');
    await page.fill('input[name="recovery_email"]', '  Recover_Me@Example.TEST ');
    await page.click('[data-recovery-step] button[type="submit"]');
    await page.waitForSelector('[data-recovery-step="reset"]');
    assert.match(await page.innerText('[data-recovery-step] [role="status"]'), /recovery code is on its way/);
    // Sending again waits out the cooldown.
    await page.click('button:has-text("Request a new code")');
    assert.match(await page.innerText('[data-recovery-step] button[type="submit"]'), /Try again in \d+ s/);
    assert.equal(await page.isDisabled('[data-recovery-step] button[type="submit"]'), true);
    assert.equal(await page.inputValue('input[name="recovery_email"]'), 'recover_me@example.test');
    await page.click('button:has-text("Back to sign-in")');
    await page.click('button:has-text("Forgot password")');
    await page.fill('input[name="recovery_email"]', 'recover_me@example.test');
    await page.click('[data-recovery-step] button[type="submit"]');
    await page.waitForSelector('[data-recovery-step="reset"]');
    const mailed = await recoveryCode('recover_me@example.test');
    assert.match(mailed, /^[0-9a-f]{32}$/);

    // First a code one character short, then a confirmation that differs.
    await page.fill('input[name="recovery_code"]', mailed.slice(1));
    await page.fill('input[name="new_password"]', 'a new password');
    await page.fill('input[name="confirm_password"]', 'a new password');
    await page.click('[data-recovery-step] button[type="submit"]');
    assert.equal(await page.innerText('[data-recovery-step] [role="alert"]'), 'Paste the 32-character recovery code from your email.');
    await page.fill('input[name="recovery_code"]', ` ${mailed.toUpperCase()} `);
    await page.fill('input[name="confirm_password"]', 'a new passworD');
    await page.click('[data-recovery-step] button[type="submit"]');
    assert.equal(await page.innerText('[data-recovery-step] [role="alert"]'), 'Passwords do not match.');
    await page.fill('input[name="confirm_password"]', 'a new password');
    await page.screenshot({ path: path.join(screenshots, 'recovery-reset-hearth-en.png') });
    await page.click('[data-recovery-step] button[type="submit"]');
    await page.waitForSelector('[data-recovery-step="done"]');
    assert.match(await page.innerText('[data-recovery-step] [role="status"]'), /password has been changed/);

    await page.click('button:has-text("Back to sign-in")');
    await page.fill('input[name="username"]', 'recover_me');
    await page.fill('input[name="password"]', 'correct horse battery staple');
    await page.click('button[type="submit"]');
    await page.waitForSelector('[data-screen="auth"] [role="alert"]');
    await page.fill('input[name="password"]', 'a new password');
    await page.click('button[type="submit"]');
    await page.waitForSelector('[data-screen="shell"]');
    assert.equal((await storedSession(page)).user.username, 'recover_me');
    await context.close();
  });

  it('shows the service refusal with its wait and holds the button for that long', async () => {
    await suite.service.register('recover_busy', 'Meşgul');
    const email = 'recover_busy@example.test';
    // The address's sends for the next ten minutes are used up.
    for (let i = 0; i < 3; i++) await suite.service.call('POST', '/v1/auth/password/recovery/send', { email });
    const { context, page } = await openSignIn({ theme: 'classic', lang: 'tr' });
    await page.click('button:has-text("Şifremi unuttum")');
    await page.fill('input[name="recovery_email"]', email);
    await page.click('[data-recovery-step] button[type="submit"]');
    const alert = await page.waitForSelector('[data-recovery-step="send"] [role="alert"]');
    assert.match(await alert.innerText(), /\(\d+ sn\)$/);
    assert.match(await page.innerText('[data-recovery-step] button[type="submit"]'), /^\d+ sn sonra tekrar dene$/);
    assert.equal(await page.isDisabled('[data-recovery-step] button[type="submit"]'), true);
    await page.screenshot({ path: path.join(screenshots, 'recovery-wait-classic-tr.png') });
    await context.close();
  });
});
