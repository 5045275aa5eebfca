// Signing in on the desktop as a second device of someone already in a secret chat: the host shows
// its code, the first device (a browser page) approves it, and what the host then writes is read on
// the other person's open page, whose safety sheet shows the host's pair with the same number.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, it } from 'node:test';
import { waitFor } from '../../../host/tests/smoke/desktop_session.mjs';
import { launchBrowser, openShell } from '../support/browser.mjs';
import { bubble, deviceOnly, openSafetySheet, safetySheetEntries, secretChatCompared } from '../support/chatPage.mjs';
import { approveInSettings, codePixels, decodeCodePixels } from '../support/codes.mjs';
import { press, screenshot, screenshots, useServiceAndHost } from './hostSession.mjs';

// The build the host embeds, served to the browser pages of the other devices from the same address.
const webDir = process.env.TAVU_WEB_DIR ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../dist');
const password = 'correct horse battery staple';
const run = useServiceAndHost({ webDir });
let browser = null;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

const present = (page, selector) => page.evaluate(`document.querySelector(${JSON.stringify(selector)}) !== null`);
const clickIn = (page, selector) => page.evaluate(`document.querySelector(${JSON.stringify(selector)}).click()`);

function newContext() {
  return browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en-US' });
}

it('signs in as a second device whose messages the other side reads at once, with a matching number for the new pair', async () => {
  const { service } = run;
  const ayla = await service.register('masaustu_cihaz', 'Ayla');
  const bora = await service.register('masaustu_karsi', 'Bora');
  const a1 = await openShell(await newContext(), service.origin, ayla);
  const b = await openShell(await newContext(), service.origin, bora);
  await secretChatCompared(a1, 'Ayla', b, bora);

  const page = await run.startHost();
  await waitFor('the sign-in screen', () => present(page, '[data-screen="auth"]'));
  await page.evaluate(`localStorage.setItem('tavu.lang', 'en'); location.reload()`).catch(() => undefined);
  await waitFor('the QR tab', () => present(page, '[role="tab"][data-tab="qr"]'));
  await clickIn(page, '[role="tab"][data-tab="qr"]');
  const code = '[data-qr-state="showing"] img.qr-signin__code';
  await waitFor('the sign-in code', () => present(page, code));
  const link = decodeCodePixels(await page.evaluate(`(${codePixels})(document.querySelector(${JSON.stringify(code)}))`));
  await approveInSettings(a1, link, password);
  await a1.keyboard.press('Escape');

  await waitFor('the main screen', () => present(page, '[data-screen="shell"]'));
  const row = `[...document.querySelectorAll('[data-conversation-id]')].find((e) => e.textContent.includes('Bora'))`;
  await waitFor('the chat with Bora', () => page.evaluate(`${row} !== undefined`));
  await page.evaluate(`${row}.click()`);
  await waitFor('the composer', () => present(page, 'textarea[name="composer"]'));
  await page.evaluate(`document.querySelector('textarea[name="composer"]').focus()`);
  await page.send('Input.insertText', { text: 'masaüstünden' });
  await press(page, 'Enter');

  // Bora's page, open all along, reads it.
  await bubble(b, 'masaüstünden').waitFor({ timeout: 15_000 });
  assert.equal(await b.locator('[data-chat-subtitle]').textContent(), 'Secret chat');

  await clickIn(page, '[data-action="chat-menu"]');
  await waitFor('the safety entry', () => present(page, '[data-menu-item="safety"]'));
  await clickIn(page, '[data-menu-item="safety"]');
  await waitFor('the safety code', () => present(page, '[data-sheet="safety"] img.safety-code'));
  const onHost = await page.evaluate(`(${safetySheetEntries})()`);
  const hostDevice = await page.evaluate(`JSON.parse(localStorage.getItem('tavu.session')).device_id`);
  await openSafetySheet(b);
  const onBora = await b.evaluate(safetySheetEntries);

  assert.deepEqual(Object.keys(onHost), [bora.device_id]);
  assert.deepEqual(Object.keys(onBora).sort(), [ayla.device_id, hostDevice].sort());
  const pair = { bora: onBora[hostDevice], host: onHost[bora.device_id] };
  assert.match(pair.host.number, /^\d{60}$/);
  assert.equal(pair.bora.number, pair.host.number);
  assert.match(pair.host.own, /^This device · Linux · added /);
  assert.equal(deviceOnly(pair.bora.peer), deviceOnly(pair.host.own));
  assert.equal(deviceOnly(pair.bora.own), deviceOnly(pair.host.peer));
  assert.deepEqual([onBora[ayla.device_id].status, pair.bora.status], ['verified', 'none']);
  await screenshot(page, 'desktop-safety-sheet.png');
  await b.screenshot({ path: path.join(screenshots, 'desktop-peer-safety-sheet.png') });
  page.close();
});
