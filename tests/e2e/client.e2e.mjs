import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { openWithPreferences, seedSession, storedSession } from './support/browser.mjs';
import { screenshots, useServiceAndBrowser } from './support/suite.mjs';

let users = 0;

const suite = useServiceAndBrowser();

async function freshUser() {
  users += 1;
  return suite.service.register(`e2e_user${users}`, `Kullanıcı ${users}`);
}

async function newContext(options = {}) {
  const context = await suite.browser.newContext({ viewport: { width: 900, height: 640 }, locale: 'tr-TR', ...options });
  return context;
}

describe('boot and routing', () => {
  it('lands on the sign-in screen with the name and an external https link', async () => {
    const context = await newContext();
    const page = await context.newPage();
    await page.goto(`${suite.service.origin}/`);
    await page.waitForSelector('[data-screen="auth"]');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.host), 'web');
    assert.match(await page.innerText('body'), /Tavu/);
    assert.ok(await page.$('a[target="_blank"][href^="https:"]'));
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'tr');
    await context.close();
  });

  it('restores a stored session and refreshes it', async () => {
    const session = await freshUser();
    const context = await newContext();
    await seedSession(context, suite.service.origin, session);
    const page = await context.newPage();
    await page.goto(`${suite.service.origin}/`);
    await page.waitForSelector('[data-screen="shell"]');
    assert.match(await page.innerText('[data-screen="shell"]'), new RegExp(session.user.display_name));
    await page.screenshot({ path: path.join(screenshots, 'shell-hearth-tr.png') });
    const stored = await storedSession(page);
    assert.notEqual(stored.refresh_token, session.refresh_token);
    assert.equal(stored.user.id, session.user.id);
    const accounts = await page.evaluate(() => JSON.parse(localStorage.getItem('tavu.accounts.v1')));
    assert.deepEqual(accounts.slots[0], { slot: 0, label: `${session.user.display_name} (@${session.user.username})`, userId: session.user.id });
    await context.close();
  });

  it('two tabs booting at once send one refresh and end with the same session', async () => {
    const session = await freshUser();
    const context = await newContext();
    await seedSession(context, suite.service.origin, session);
    const refreshes = [];
    context.on('request', (request) => {
      if (request.url().endsWith('/v1/auth/refresh')) refreshes.push(request.postData());
    });
    // The service holds the first refresh for two seconds, so the second tab starts while it runs.
    await suite.service.call('POST', '/__test/faults', { method: 'POST', path: '/v1/auth/refresh', delay_ms: 2000, count: 1 });
    const first = await context.newPage();
    const firstRefresh = first.waitForRequest((request) => request.url().endsWith('/v1/auth/refresh'));
    await first.goto(`${suite.service.origin}/`);
    await firstRefresh;
    const second = await context.newPage();
    await second.goto(`${suite.service.origin}/`);
    await Promise.all([first.waitForSelector('[data-screen="shell"]'), second.waitForSelector('[data-screen="shell"]')]);
    assert.deepEqual(refreshes, [JSON.stringify({ refresh_token: session.refresh_token })]);
    const [a, b] = [await storedSession(first), await storedSession(second)];
    assert.equal(a.refresh_token, b.refresh_token);
    assert.notEqual(a.refresh_token, session.refresh_token);
    // The rotated token is the one the service accepts now: the old one is spent.
    await assert.rejects(suite.service.call('POST', '/v1/auth/refresh', { refresh_token: session.refresh_token }), /401/);
    await context.close();
  });

  it('a session revoked at the service signs out', async () => {
    const session = await freshUser();
    await suite.service.call('POST', '/v1/auth/logout', { refresh_token: session.refresh_token });
    const context = await newContext();
    await seedSession(context, suite.service.origin, session);
    const page = await context.newPage();
    await page.goto(`${suite.service.origin}/`);
    await page.waitForSelector('[data-screen="auth"]');
    assert.equal(await storedSession(page), null);
    await context.close();
  });

  it('signing out from the main screen returns to sign-in and settles the logout at the service', async () => {
    const session = await freshUser();
    const context = await newContext();
    await seedSession(context, suite.service.origin, session);
    const page = await context.newPage();
    await page.goto(`${suite.service.origin}/`);
    // Sign-out sits in the account menu; the browser speaks Turkish, so it is named in Turkish.
    await page.click('[data-screen="shell"] [data-action="account-menu"]');
    await page.locator('[data-screen="shell"]').getByRole('button', { name: 'Çıkış yap', exact: true }).click();
    await page.waitForSelector('[data-screen="auth"]');
    assert.equal(await storedSession(page), null);
    assert.equal(await page.evaluate(() => localStorage.getItem('tavu.pendingLogouts.v1')), null);
    await context.close();
  });
});

describe('languages and themes', () => {
  it('Arabic turns the page right-to-left and English turns it back', async () => {
    const context = await newContext();
    const page = await context.newPage();
    await page.goto(`${suite.service.origin}/`);
    await page.waitForSelector('[data-screen="auth"] select');
    await page.selectOption('[data-screen="auth"] select', 'ar');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ar');
    assert.match(await page.innerText('.lang-select label'), /اللغة/);
    await page.screenshot({ path: path.join(screenshots, 'auth-hearth-ar.png') });
    await page.selectOption('[data-screen="auth"] select', 'en');
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');
    assert.equal(await page.evaluate(() => localStorage.getItem('tavu.lang')), 'en');
    await page.reload();
    await page.waitForSelector('[data-screen="auth"]');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    await context.close();
  });

  for (const [theme, background] of [
    ['hearth', 'rgb(244, 239, 230)'],
    ['classic', 'rgb(11, 20, 26)'],
  ]) {
    for (const lang of ['tr', 'en']) {
      it(`renders the ${theme} theme in ${lang}`, async () => {
        const context = await newContext();
        const page = await openWithPreferences(context, suite.service.origin, { theme, lang });
        assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
        assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), background);
        await page.screenshot({ path: path.join(screenshots, `auth-${theme}-${lang}.png`) });
        await context.close();
      });
    }
  }
});
