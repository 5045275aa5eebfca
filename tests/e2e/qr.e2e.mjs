import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import { launchBrowser, openWithPreferences, seedSession, storedSession } from './support/browser.mjs';
import { approveInSettings, shownPayload } from './support/codes.mjs';
import { fakeCameraFlags, qrVideo } from './support/fakeCamera.mjs';
import { showSignInTab } from './support/signInTabs.mjs';
import { screenshots, useServiceAndBrowser } from './support/suite.mjs';

const password = 'correct horse battery staple';
const suite = useServiceAndBrowser();

function newContext(options = {}) {
  return suite.browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en-US', ...options });
}

/** Waits until the page shows a code other than `old` (bounded). */
async function nextPayload(page, old) {
  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    const now = await shownPayload(page).catch(() => null);
    if (now !== null && now.id !== old.id) return now;
    await page.waitForTimeout(200);
  }
  throw new Error('no new code appeared');
}

/** The signed-in device approves, confirming its password when the service asks for it. */
async function approveFrom(page, { id, secret, pk }) {
  return page.evaluate(
    async ({ id, secret, pk, password }) => {
      const session = JSON.parse(localStorage.getItem('tavu.session'));
      const headers = { 'Content-Type': 'application/json', 'X-Platform': 'web', Authorization: `Bearer ${session.access_token}` };
      const approve = (extra = {}) =>
        fetch(`/v1/auth/qr/${encodeURIComponent(id)}/approve`, {
          method: 'POST',
          headers: { ...headers, ...extra },
          body: JSON.stringify({ secret, identity_pubkey: pk }),
        });
      let answer = await approve();
      let body = await answer.json();
      if (answer.status === 403 && body.error?.code === 'step_up_required') {
        const stepUp = await (await fetch('/v1/auth/step-up', { method: 'POST', headers, body: JSON.stringify({ password }) })).json();
        answer = await approve({ 'X-Step-Up-Token': stepUp.step_up_token });
        body = await answer.json();
      }
      return { status: answer.status, body };
    },
    { id, secret, pk, password },
  );
}

describe('QR device linking', () => {
  it('a new device shows its code, renews it, and is signed in once the signed-in device approves', async () => {
    const owner = await suite.service.register('qr_owner', 'Karekod Sahibi');
    const signedIn = await newContext();
    await seedSession(signedIn, suite.service.origin, owner);
    const ownerPage = await signedIn.newPage();
    await ownerPage.goto(`${suite.service.origin}/`);
    await ownerPage.waitForSelector('[data-screen="shell"]');

    const fresh = await newContext();
    const page = await openWithPreferences(fresh, suite.service.origin, { tab: 'qr' });
    const first = await shownPayload(page);
    assert.match(first.id, /^[0-9a-f-]{36}$/);
    assert.match(first.pk, /^[A-Za-z0-9+/]{43}=$/);
    assert.equal(await page.getAttribute('img.qr-signin__code', 'alt'), 'QR code for signing in on this device');
    await page.screenshot({ path: path.join(screenshots, 'qr-signin-hearth-en.png') });

    // "Refresh code" replaces the code; the device key stays the same.
    await page.click('button:has-text("Refresh code")');
    const refreshed = await nextPayload(page, first);
    assert.equal(refreshed.pk, first.pk);

    // Once the request has expired, the next poll fails and a new code takes its place.
    await suite.service.call('POST', '/__test/clock', { advance_sec: 301 });
    const renewed = await nextPayload(page, refreshed);
    assert.equal(renewed.pk, first.pk);
    const stale = await approveFrom(ownerPage, refreshed);
    assert.notEqual(stale.status, 200);

    // The signed-in device pastes the code into Settings' device linking and confirms its password.
    await approveInSettings(ownerPage, renewed.text, password);
    await page.waitForSelector('[data-screen="shell"]', { timeout: 15_000 });
    const session = await storedSession(page);
    assert.equal(session.user.id, owner.user.id);
    assert.notEqual(session.device_id, owner.device_id);
    await signedIn.close();
    await fresh.close();
  });

  it('the signed-in device scans the code with its camera', async () => {
    const owner = await suite.service.register('qr_scanner', 'Kamera Sahibi');
    const fresh = await newContext();
    const page = await openWithPreferences(fresh, suite.service.origin, { tab: 'qr' });
    const shown = await shownPayload(page);

    const dir = await mkdtemp(path.join(os.tmpdir(), 'tavu-camera-'));
    const cameraBrowser = await launchBrowser(fakeCameraFlags(await qrVideo(shown.text, dir)));
    try {
      const signedIn = await cameraBrowser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en-US' });
      await seedSession(signedIn, suite.service.origin, owner);
      const ownerPage = await signedIn.newPage();
      await ownerPage.goto(`${suite.service.origin}/`);
      await ownerPage.click('button[data-entry="settings"]');
      const link = '[data-screen="settings"] [data-section="link"]';
      await ownerPage.click(`${link} button[data-action="scan-link"]`);
      // The first code found closes the camera and goes on to the approval.
      await ownerPage.fill(`${link} form[data-step-up] input[name="password"]`, password, { timeout: 15_000 });
      assert.equal(await ownerPage.locator(`${link} .qr-scanner`).count(), 0);
      assert.equal(await ownerPage.inputValue(`${link} input[name="link"]`), shown.text);
      await ownerPage.click(`${link} form[data-step-up] button[type="submit"]`);
      await ownerPage.waitForSelector(`${link} [role="status"]:text-is("Cihaz bağlandı. Web/masaüstü oturum açacak.")`);
      await page.waitForSelector('[data-screen="shell"]', { timeout: 15_000 });
      assert.equal((await storedSession(page)).user.id, owner.user.id);
    } finally {
      await cameraBrowser.close();
      await rm(dir, { recursive: true, force: true });
      await fresh.close();
    }
  });

  it('stops polling when the user leaves the QR tab', async () => {
    const context = await newContext();
    const page = await openWithPreferences(context, suite.service.origin, { tab: 'qr' });
    await shownPayload(page);
    const polls = [];
    page.on('request', (request) => {
      if (/\/v1\/auth\/qr\/[^/]+\/status$/.test(request.url())) polls.push(Date.now());
    });
    await page.waitForTimeout(3500);
    assert.ok(polls.length >= 1, 'the code is polled while shown');
    await showSignInTab(page, 'user');
    await page.waitForSelector('[data-qr-state]', { state: 'detached' });
    const left = polls.length;
    await page.waitForTimeout(3500);
    assert.ok(polls.length <= left + 1, 'no polling after leaving the tab');
    await context.close();
  });
});

describe('QR sign-in looks', () => {
  for (const theme of ['hearth', 'classic']) {
    for (const [width, height] of [
      [1280, 800],
      [390, 780],
    ]) {
      it(`${theme}, ${width} wide`, async () => {
        const context = await newContext({ viewport: { width, height } });
        const page = await openWithPreferences(context, suite.service.origin, { theme, lang: 'tr', tab: 'qr' });
        await shownPayload(page);
        assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
        await page.screenshot({ path: path.join(screenshots, `qr-signin-${theme}-tr-${width}.png`), fullPage: true });
        await context.close();
      });
    }
  }
});
