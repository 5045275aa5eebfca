import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { openStartPage, storedSession } from './support/browser.mjs';
import { screenshots, useServiceAndBrowser } from './support/suite.mjs';

const suite = useServiceAndBrowser();

const wide = { width: 1280, height: 800 };
const narrow = { width: 390, height: 844 };
const siteKey = 'e2e-site-key';

const serviceDelivery = { provider: 'sms', site_key: '', voice_supported: true };
const firebaseDelivery = { provider: 'firebase', site_key: siteKey, voice_supported: false };
const guardedServiceDelivery = { provider: 'sms', site_key: siteKey, voice_supported: true };

function newContext(viewport = narrow, options = {}) {
  return suite.browser.newContext({ viewport, locale: 'en-US', ...options });
}

/** Opens the sign-in screen with a stored theme and language (and an optional start-up query), on the tab it picks itself. */
async function openSignIn(context, preferences) {
  const page = await openStartPage(context, suite.service.origin, preferences);
  await page.waitForSelector('[data-screen="auth"] [role="tablist"]');
  return page;
}

/** The service's paths that the page asked for, in order. */
function recordPaths(page) {
  const paths = [];
  page.on('request', (request) => paths.push(new URL(request.url()).pathname));
  return paths;
}

function selectedTab(page) {
  return page.getAttribute('[role="tab"][aria-selected="true"]', 'data-tab');
}

function focusedTab(page) {
  return page.evaluate(() => document.activeElement?.getAttribute('data-tab') ?? null);
}

/** Signs a number in through the service's own API and returns the session answer. */
async function phoneAccount(phone) {
  const sent = await suite.service.call('POST', '/v1/auth/phone/send', { phone, channel: 'sms' });
  return suite.service.call('POST', '/v1/auth/phone/verify', {
    phone: sent.phone,
    code: sent.dev_code,
    display_name: '',
    platform: 'web',
    device_name: 'Web Tavu',
  });
}

async function tickRobotCheck(page) {
  await page.waitForSelector('.recaptcha[data-captcha-state="ready"] [role="checkbox"]');
  await page.click('.recaptcha [role="checkbox"]');
  await page.waitForSelector('.recaptcha[data-captcha-state="verified"]');
}

async function firebaseCode(phone) {
  const sent = await suite.service.call('GET', `/__test/identitytoolkit/code?phone=${encodeURIComponent(phone)}`);
  return sent.code;
}

describe('sign-in tabs', () => {
  it('start with QR on a wide screen and the phone on a narrow one, and follow the keyboard', async () => {
    await suite.service.call('POST', '/__test/phone-config', serviceDelivery);
    const wideContext = await newContext(wide);
    const page = await openSignIn(wideContext);
    assert.equal(await selectedTab(page), 'qr');
    await page.focus('[role="tab"][aria-selected="true"]');
    // Arrows move the focus only; Enter opens the focused tab.
    await page.keyboard.press('ArrowRight');
    assert.equal(await focusedTab(page), 'user');
    assert.equal(await selectedTab(page), 'qr');
    await page.keyboard.press('Enter');
    assert.equal(await selectedTab(page), 'user');
    await page.waitForSelector('[role="tabpanel"] input[name="username"]');
    await page.focus('[role="tab"][data-tab="user"]');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focusedTab(page), 'phone', 'the arrows wrap around');
    await page.keyboard.press('End');
    assert.equal(await focusedTab(page), 'user');
    await page.keyboard.press('Home');
    await page.keyboard.press(' ');
    assert.equal(await selectedTab(page), 'phone');
    await page.waitForSelector('[role="tabpanel"] input[name="phone"]');
    // Only the selected tab is in the tab order.
    assert.deepEqual(await page.$$eval('[role="tab"]', (tabs) => tabs.map((tab) => tab.tabIndex)), [0, -1, -1]);

    // The username form's help section leads to the other tabs.
    await page.click('[role="tab"][data-tab="user"]');
    await page.click('.signin-help summary');
    await page.click('.signin-help button:has-text("Use a QR code")');
    assert.equal(await selectedTab(page), 'qr');
    assert.equal(await focusedTab(page), 'qr');
    await wideContext.close();

    const narrowContext = await newContext(narrow);
    const phonePage = await openSignIn(narrowContext, { query: '?add=%40mehmet' });
    assert.equal(await selectedTab(phonePage), 'phone');
    assert.equal(await phonePage.innerText('.auth__notice'), 'After login, @mehmet will be added.');
    await narrowContext.close();
  });
});

describe('phone sign-in', () => {
  it('by the service: the code goes out, the development code shows, and a new account lands on the main screen with account completion', async () => {
    await suite.service.call('POST', '/__test/phone-config', serviceDelivery);
    const context = await newContext(narrow);
    const page = await openSignIn(context);
    const paths = recordPaths(page);
    assert.equal(await page.inputValue('input[name="phone"]'), '+90');
    await page.fill('input[name="phone"]', '0532 111 22 33');
    await page.click('button:has-text("Get SMS code")');
    await page.waitForSelector('input[name="code"]');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'code');
    assert.match(await page.innerText('.phone-form__sent'), /\+905321112233/);
    const { code } = await suite.service.call('GET', `/__test/phone-code?phone=${encodeURIComponent('+905321112233')}`);
    assert.equal(await page.innerText('.phone-form__dev strong'), code);

    // Going back shows the number form with the resend cooldown running.
    await page.click('button:has-text("Change number")');
    await page.waitForSelector('input[name="phone"]');
    assert.match(await page.innerText('button[type="submit"]'), /^Wait \d+ seconds before resending$/);
    assert.equal(await page.isDisabled('button[type="submit"]'), true);
    assert.equal(await page.isDisabled('button:has-text("seconds before resending") >> nth=1'), true);
    await context.close();

    const second = await newContext(narrow);
    const other = await openSignIn(second, { lang: 'tr' });
    await other.fill('input[name="phone"]', '+90 532 111 22 44');
    await other.click('button:has-text("SMS kodu al")');
    await other.waitForSelector('input[name="code"]');
    await other.fill('input[name="code"]', '000000');
    await other.click('button[type="submit"]');
    await other.waitForSelector('[role="alert"]');
    assert.equal(await storedSession(other), null);
    const sent = await suite.service.call('GET', `/__test/phone-code?phone=${encodeURIComponent('+905321112244')}`);
    await other.fill('input[name="code"]', sent.code);
    await other.screenshot({ path: path.join(screenshots, 'phone-code-hearth-tr-390.png'), fullPage: true });
    await other.click('button[type="submit"]');
    await other.waitForSelector('[data-screen="shell"]');
    await other.waitForSelector('[data-screen="setup"]');
    const session = await storedSession(other);
    assert.match(session.user.username, /^p/);
    assert.equal(session.user.credentials_set, false);
    assert.equal((await phoneAccount('+905321112244')).user.id, session.user.id);
    assert.ok(paths.includes('/v1/auth/phone/send'));
    await second.close();
  });

  it('by Firebase: the robot check, the stand-in Identity Toolkit, and the ID token exchanged with the service', async () => {
    await suite.service.call('POST', '/__test/phone-config', firebaseDelivery);
    const context = await newContext(wide);
    const page = await openSignIn(context, { theme: 'classic' });
    const paths = recordPaths(page);
    await page.click('[role="tab"][data-tab="phone"]');
    await page.waitForSelector('input[name="phone"]');
    // No voice call on this path, and no code request before the robot check.
    assert.equal(await page.$('.phone-form__call'), null);
    assert.equal(await page.isDisabled('button[type="submit"]'), true);
    assert.equal(await page.getAttribute('.stand-in-recaptcha', 'data-theme'), 'dark');
    await tickRobotCheck(page);
    await page.screenshot({ path: path.join(screenshots, 'signin-phone-firebase-classic-en-1280.png'), fullPage: true });
    await page.fill('input[name="phone"]', '05321112255');
    await page.click('button:has-text("Get SMS code")');
    await page.waitForSelector('input[name="code"]');
    assert.match(await page.innerText('.phone-form__sent'), /\+905321112255/);
    await page.fill('input[name="code"]', await firebaseCode('+905321112255'));
    await page.click('button[type="submit"]');
    await page.waitForSelector('[data-screen="shell"]');
    // The account is the number's: the service's own path reaches the same one.
    await suite.service.call('POST', '/__test/phone-config', serviceDelivery);
    assert.equal((await phoneAccount('+905321112255')).user.id, (await storedSession(page)).user.id);
    assert.ok(paths.includes('/__test/identitytoolkit/v1/accounts:sendVerificationCode'));
    assert.ok(paths.includes('/__test/identitytoolkit/v1/accounts:signInWithPhoneNumber'));
    assert.ok(paths.includes('/v1/auth/phone/firebase'));
    assert.ok(!paths.includes('/v1/auth/phone/send'));
    await context.close();
  });

  it('by the service under a site key: the robot check goes with the code request, which the service checks once', async () => {
    await suite.service.call('POST', '/__test/phone-config', guardedServiceDelivery);
    const context = await newContext(wide);
    const page = await openSignIn(context);
    const sends = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/v1/auth/phone/send') sends.push(request.postDataJSON());
    });
    await page.click('[role="tab"][data-tab="phone"]');
    await page.fill('input[name="phone"]', '05321112266');
    assert.equal(await page.isDisabled('button[type="submit"]'), true);
    await tickRobotCheck(page);
    await page.click('button:has-text("Get SMS code")');
    await page.waitForSelector('input[name="code"]');
    assert.equal(sends.length, 1);
    assert.match(sends[0].recaptcha_token, /\S/);
    // The token is used up: a second request with it is refused without a code going out.
    const replay = await fetch(`${suite.service.origin}/v1/auth/phone/send`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(sends[0]),
    });
    assert.equal(replay.status, 400);
    assert.equal((await replay.json()).error.code, 'captcha_invalid');
    const { code } = await suite.service.call('GET', `/__test/phone-code?phone=${encodeURIComponent('+905321112266')}`);
    await page.fill('input[name="code"]', code);
    await page.click('button[type="submit"]');
    await page.waitForSelector('[data-screen="shell"]');
    await context.close();
  });

  it('shows the mapped Firebase error for a wrong code and keeps the code form', async () => {
    await suite.service.call('POST', '/__test/phone-config', firebaseDelivery);
    const context = await newContext(narrow);
    const page = await openSignIn(context);
    // The widget takes its compact form when the room gets too small, and its normal form back.
    await page.waitForSelector('.stand-in-recaptcha[data-size="normal"]');
    await page.setViewportSize({ width: 300, height: 700 });
    await page.waitForSelector('.stand-in-recaptcha[data-size="compact"]');
    await page.setViewportSize(narrow);
    await page.waitForSelector('.stand-in-recaptcha[data-size="normal"]');
    await tickRobotCheck(page);
    await page.screenshot({ path: path.join(screenshots, 'signin-phone-firebase-hearth-en-390.png'), fullPage: true });
    await page.fill('input[name="phone"]', '+905321112266');
    await page.click('button[type="submit"]');
    await page.waitForSelector('input[name="code"]');
    await page.fill('input[name="code"]', '000000');
    await page.click('button[type="submit"]');
    assert.equal(await page.innerText('[role="alert"]'), 'Kod yanlış veya süresi doldu.');
    assert.equal(await page.inputValue('input[name="code"]'), '000000');
    assert.equal(await storedSession(page), null);
    await context.close();
  });
});

describe('registration lock', () => {
  for (const [label, delivery, phone] of [
    ['Firebase', firebaseDelivery, '+905321112277'],
    ['the service', serviceDelivery, '+905321112288'],
  ]) {
    it(`asks for the PIN after the code (${label}), refuses a wrong one, and signs in with the right one`, async () => {
      await suite.service.call('POST', '/__test/phone-config', serviceDelivery);
      const owner = await phoneAccount(phone);
      await suite.service.call('PUT', '/v1/me/reglock', { pin: '246810' }, owner.access_token);
      await suite.service.call('POST', '/__test/phone-config', delivery);

      const context = await newContext(narrow);
      const page = await openSignIn(context);
      const paths = recordPaths(page);
      if (delivery === firebaseDelivery) await tickRobotCheck(page);
      await page.fill('input[name="phone"]', phone);
      await page.click('button[type="submit"]');
      await page.waitForSelector('input[name="code"]');
      const code =
        delivery === firebaseDelivery
          ? await firebaseCode(phone)
          : (await suite.service.call('GET', `/__test/phone-code?phone=${encodeURIComponent(phone)}`)).code;
      await page.fill('input[name="code"]', code);
      await page.click('button[type="submit"]');
      await page.waitForSelector('input[name="reglock_pin"]');
      assert.match(await page.innerText('[data-screen="auth"]'), /Kayıt kilidi PIN'i/);
      assert.match(await page.innerText('[data-screen="auth"]'), /Bu hesap kayıt kilidiyle korunuyor\. Kodun doğrulandı; PIN'ini yaz\./);
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'reglock_pin');
      await page.screenshot({ path: path.join(screenshots, `phone-reglock-${delivery.provider}-390.png`), fullPage: true });

      await page.fill('input[name="reglock_pin"]', '000000');
      await page.click('button[type="submit"]');
      await page.waitForSelector('[role="alert"]');
      assert.ok(await page.$('input[name="reglock_pin"]'), 'the PIN field stays after a wrong PIN');
      await page.fill('input[name="reglock_pin"]', '246810');
      await page.click('button[type="submit"]');
      await page.waitForSelector('[data-screen="shell"]');
      assert.equal((await storedSession(page)).user.id, owner.user.id);
      const exchanges = paths.filter((p) => p.endsWith('accounts:signInWithPhoneNumber')).length;
      assert.equal(exchanges, delivery === firebaseDelivery ? 1 : 0, 'the PIN rounds reuse the first ID token');
      await context.close();
    });
  }
});

describe('sign-in screen looks', () => {
  for (const theme of ['hearth', 'classic']) {
    for (const lang of ['en', 'tr']) {
      for (const viewport of [wide, narrow]) {
        it(`phone and username tabs: ${theme}, ${lang}, ${viewport.width} wide`, async () => {
          await suite.service.call('POST', '/__test/phone-config', serviceDelivery);
          const context = await newContext(viewport);
          const page = await openSignIn(context, { theme, lang });
          await page.click('[role="tab"][data-tab="phone"]');
          await page.waitForSelector('input[name="phone"]');
          // Nothing sticks out sideways.
          assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
          await page.screenshot({ path: path.join(screenshots, `signin-phone-${theme}-${lang}-${viewport.width}.png`), fullPage: true });
          await page.click('[role="tab"][data-tab="user"]');
          await page.waitForSelector('input[name="username"]');
          assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
          await page.screenshot({ path: path.join(screenshots, `signin-user-${theme}-${lang}-${viewport.width}.png`), fullPage: true });
          await context.close();
        });
      }
    }
  }
});
