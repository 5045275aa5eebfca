import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { openShell } from './support/browser.mjs';
import { showSignInTab } from './support/signInTabs.mjs';
import { screenshots, useServiceAndBrowser } from './support/suite.mjs';

const suite = useServiceAndBrowser();
const password = 'correct horse battery staple';

async function shellOf(session) {
  const context = await suite.browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'tr-TR' });
  return openShell(context, suite.service.origin, session, { lang: 'tr' });
}

/** A second device of the account, signed in through the service as another browser would be. */
function signInElsewhere(username, secret = password) {
  return suite.service.call('POST', '/v1/auth/login', { username, password: secret, platform: 'web', device_name: 'Web Tavu' });
}

describe('a session that ends on another device', () => {
  it('sends an open browser to sign-in within seconds, without reconnecting, and keeps its secret history', async () => {
    const deniz = await suite.service.register('oturum_deniz', 'Deniz');
    const ekin = await suite.service.register('oturum_ekin', 'Ekin');
    const page = await shellOf(deniz);
    const writer = await shellOf(ekin);

    await writer.locator('[data-action="new-chat"]').first().click();
    await writer.fill('input[name="user-search"]', deniz.user.username);
    await writer.click(`[data-user-id="${deniz.user.id}"] [data-action="start-secret-chat"]`);
    await writer.fill('textarea[name="composer"]', 'Gizli merhaba');
    await writer.press('textarea[name="composer"]', 'Enter');
    await page.click('[data-chip="requests"]');
    await page.locator('[data-conversation-id]', { hasText: 'Ekin' }).first().click();
    await page.click('[data-action="accept-request"]');
    await page.locator('[data-message-id]', { hasText: 'Gizli merhaba' }).waitFor();

    const sockets = [];
    page.on('websocket', (socket) => sockets.push(socket.url()));
    const other = await signInElsewhere('oturum_deniz');
    const changed = await suite.service.call('POST', '/v1/me/password', { current_password: password, new_password: 'a brand new password' }, other.access_token);
    assert.equal(changed.signed_out_devices, 1);
    await page.waitForSelector('[data-screen="auth"]', { timeout: 10_000 });
    // Signed out for good: the page does not keep knocking on the socket.
    await page.waitForTimeout(3_000);
    assert.deepEqual(sockets, []);
    await page.screenshot({ path: path.join(screenshots, 'session-ended-hearth-tr.png') });

    // The keys and the secret history stayed on the device: signing in again reads the old message.
    await showSignInTab(page, 'user');
    await page.fill('input[name="username"]', 'oturum_deniz');
    await page.fill('input[name="password"]', 'a brand new password');
    await page.click('button[type="submit"]');
    await page.waitForSelector('[data-screen="shell"]');
    await page.locator('[data-conversation-id]', { hasText: 'Ekin' }).first().click();
    await page.locator('[data-message-id]', { hasText: 'Gizli merhaba' }).waitFor();
    await page.context().close();
    await writer.context().close();
  });
});
