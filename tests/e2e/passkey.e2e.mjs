import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { openShell, storedSession } from './support/browser.mjs';
import { showSignInTab } from './support/signInTabs.mjs';
import { screenshots, useServiceAndBrowser } from './support/suite.mjs';

const suite = useServiceAndBrowser();

// WebAuthn refuses an IP address as relying-party id: the page is opened by name.
const named = () => suite.service.origin.replace('127.0.0.1', 'localhost');

const section = '[data-screen="settings"] [data-section="passkeys"]';
const password = 'correct horse battery staple';

function newContext(options = {}) {
  return suite.browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en-US', ...options });
}

/** A platform authenticator with user verification, as a phone or laptop with a fingerprint reader. */
async function virtualAuthenticator(context, page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('WebAuthn.enable');
  const { authenticatorId } = await cdp.send('WebAuthn.addVirtualAuthenticator', {
    options: { protocol: 'ctap2', transport: 'internal', hasResidentKey: true, hasUserVerification: true, isUserVerified: true },
  });
  return { cdp, authenticatorId };
}


async function openPasskeys(page) {
  await page.click('button[data-entry="settings"]');
  await page.waitForSelector(section);
}

const stepUp = `${section} form[data-step-up]`;

/** Starts adding a passkey; the service first wants the account password confirmed. */
async function confirmAddition(page) {
  await page.click(`${section} button[type="submit"]:text-is("Passkey ekle")`);
  await page.waitForSelector(`${stepUp} :text-is("Passkey eklemek için hesap şifreni doğrula")`);
  await page.fill(`${stepUp} input[name="password"]`, password);
  await page.click(`${stepUp} button:text-is("Doğrula ve ekle")`);
}

/** Adds a passkey through the Settings section and waits for its row. */
async function addPasskey(page, name) {
  await page.fill(`${section} input[name="passkey-name"]`, name);
  await confirmAddition(page);
  await page.waitForSelector(`${section} [role="status"]:text-is("Passkey eklendi")`);
  await page.waitForSelector(`${section} li:has-text("${name}")`);
}

async function signOutToPasskeyButton(page) {
  await page.evaluate(() => localStorage.removeItem('tavu.session'));
  await page.reload();
  await showSignInTab(page, 'user');
  return page.waitForSelector('button:has-text("Passkey ile gir")');
}

const focused = (page) => page.evaluate(() => document.activeElement?.getAttribute('name') ?? document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent);

describe('passkeys', () => {
  it('adds a passkey in Settings, signs in with it after signing out, and deletes it with the password', async () => {
    const owner = await suite.service.register('passkey_owner', 'Passkey Sahibi');
    const context = await newContext();
    const page = await openShell(context, named(), owner);
    const { cdp, authenticatorId } = await virtualAuthenticator(context, page);

    await openPasskeys(page);
    await page.waitForSelector(`${section} :text-is("No passkeys yet.")`);
    // The name defaults to this device's.
    assert.equal(await page.inputValue(`${section} input[name="passkey-name"]`), 'Web Tavu');
    // A session alone adds nothing: cancelling the password question leaves the account as it was.
    await page.click(`${section} button[type="submit"]:text-is("Passkey ekle")`);
    await page.waitForSelector(`${stepUp} :text-is("Passkey eklemek için hesap şifreni doğrula")`);
    await page.click(`${stepUp} button:text-is("İptal")`);
    await page.waitForSelector(stepUp, { state: 'detached' });
    assert.equal(await page.$(`${section} [role="alert"]`), null);
    assert.equal((await cdp.send('WebAuthn.getCredentials', { authenticatorId })).credentials.length, 0);
    await addPasskey(page, 'Dizüstü');
    assert.match(await page.innerText(`${section} li`), /Added /);
    // Ready for the next one: the device's name again, with focus on it.
    assert.equal(await page.inputValue(`${section} input[name="passkey-name"]`), 'Web Tavu');
    assert.equal(await focused(page), 'passkey-name');
    const { credentials } = await cdp.send('WebAuthn.getCredentials', { authenticatorId });
    assert.equal(credentials.length, 1);
    assert.equal(credentials[0].isResidentCredential, true);

    // The service lists the credential as excluded: the authenticator refuses a second one for the account.
    await confirmAddition(page);
    await page.waitForSelector(`${section} [role="alert"]:text-is("Bu cihazda bu hesap için zaten bir passkey var.")`);
    assert.equal(await page.locator(`${section} li`).count(), 1);
    await page.screenshot({ path: path.join(screenshots, 'settings-passkeys-hearth-en-wide.png') });

    const button = await signOutToPasskeyButton(page);
    await page.screenshot({ path: path.join(screenshots, 'passkey-login-hearth-en.png') });
    await button.click();
    await page.waitForSelector('[data-screen="shell"]');
    const session = await storedSession(page);
    assert.equal(session.user.id, owner.user.id);
    assert.notEqual(session.device_id, owner.device_id);
    const after = await cdp.send('WebAuthn.getCredentials', { authenticatorId });
    assert.ok(after.credentials[0].signCount >= 1, 'the sign counter moved');

    // Deleting asks for the account password; cancelling keeps the passkey and says nothing.
    await openPasskeys(page);
    const remove = `${section} button[aria-label="Delete passkey Dizüstü"]`;
    await page.click(remove);
    await page.waitForSelector(`${stepUp} :text-is("Passkey silmek için hesap şifreni doğrula")`);
    assert.equal(await focused(page), 'password');
    await page.click(`${stepUp} button:text-is("İptal")`);
    await page.waitForSelector(stepUp, { state: 'detached' });
    assert.equal(await page.$(`${section} [role="alert"]`), null);
    assert.equal(await focused(page), 'Delete passkey Dizüstü');

    // A wrong password fails with the service's message and deletes nothing.
    await page.click(remove);
    await page.fill(`${stepUp} input[name="password"]`, 'not the password');
    await page.click(`${stepUp} button:text-is("Doğrula ve sil")`);
    await page.waitForSelector(`${section} > [role="alert"]`);
    assert.equal(await page.locator(`${section} li`).count(), 1);

    await page.click(remove);
    await page.fill(`${stepUp} input[name="password"]`, password);
    await page.screenshot({ path: path.join(screenshots, 'settings-passkeys-stepup-hearth-en-wide.png') });
    await page.press(`${stepUp} input[name="password"]`, 'Enter');
    await page.waitForSelector(`${section} [role="status"]:text-is("Passkey silindi")`);
    await page.waitForSelector(`${section} :text-is("No passkeys yet.")`);

    // The service has forgotten the credential: signing in with it is refused.
    await (await signOutToPasskeyButton(page)).click();
    await page.waitForSelector('.passkey-login [role="alert"]');
    assert.equal(await storedSession(page), null);
    await context.close();
  });

  it('a password reset shows the passkeys that still sign in and removes them', async () => {
    const owner = await suite.service.register('passkey_reset', 'Sıfırlayan');
    const context = await newContext();
    const page = await openShell(context, named(), owner);
    await virtualAuthenticator(context, page);
    await openPasskeys(page);
    await addPasskey(page, 'Bilinmeyen anahtar');

    await signOutToPasskeyButton(page);
    await page.click('button:has-text("Forgot password")');
    await page.fill('input[name="recovery_email"]', 'passkey_reset@example.test');
    await page.click('[data-recovery-step] button[type="submit"]');
    await page.waitForSelector('[data-recovery-step="reset"]');
    const { messages } = await suite.service.call('GET', '/__test/mailbox?to=passkey_reset%40example.test');
    await page.fill('input[name="recovery_code"]', messages.filter((m) => m.kind === 'recovery_code').at(-1).code);
    await page.fill('input[name="new_password"]', 'a new password');
    await page.fill('input[name="confirm_password"]', 'a new password');
    await page.click('[data-recovery-step] button[type="submit"]');
    const left = page.locator('[data-passkeys-left="offered"]');
    await left.waitFor();
    assert.match(await left.innerText(), /Bilinmeyen anahtar/);
    await page.screenshot({ path: path.join(screenshots, 'recovery-passkeys-left-hearth-en.png') });
    await left.locator('button').click();
    await page.waitForSelector('[data-passkeys-left="removed"]');

    // The passkey is gone from the account: it no longer signs in.
    await page.click('button:has-text("Back to sign-in")');
    await showSignInTab(page, 'user');
    await page.click('button:has-text("Passkey ile gir")');
    await page.waitForSelector('.passkey-login [role="alert"]');
    assert.equal(await storedSession(page), null);
    await context.close();
  });

  it('a prompt that ends without a passkey shows no error and signs nobody in', async () => {
    const context = await newContext();
    const page = await context.newPage();
    await page.goto(`${named()}/`);
    await showSignInTab(page, 'user');
    // An authenticator holding no passkey for this site: the browser ends the prompt with NotAllowedError.
    await virtualAuthenticator(context, page);
    await Promise.all([page.waitForResponse(/\/v1\/auth\/passkey\/login\/begin$/), page.click('button:has-text("Passkey ile gir")')]);
    await page.waitForSelector('button:has-text("Passkey ile gir"):not([disabled])');
    assert.equal(await page.$('.passkey-login [role="alert"]'), null);
    assert.equal(await storedSession(page), null);
    await context.close();
  });

  it('the Settings section in Turkish on the dark theme, narrow', async () => {
    const owner = await suite.service.register('passkey_look', 'Görünüm');
    const context = await newContext({ viewport: { width: 390, height: 800 } });
    const page = await openShell(context, named(), owner, { lang: 'tr', theme: 'classic' });
    await virtualAuthenticator(context, page);
    await openPasskeys(page);
    await page.waitForSelector(`${section} :text-is("Henüz passkey yok.")`);
    await addPasskey(page, 'Telefonumdaki çok uzun adlı bir passkey kaydı');
    assert.match(await page.innerText(`${section} li`), /Eklenme: /);
    await page.locator(section).scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(screenshots, 'settings-passkeys-classic-tr-narrow.png') });
    await context.close();
  });
});
