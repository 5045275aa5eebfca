import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { openShell, openWithPreferences, storedSession } from './support/browser.mjs';
import { bubble, deviceOnly, openConversationWith, openSafetySheet, safetySheetEntries, secretChatCompared, send } from './support/chatPage.mjs';
import { approveInSettings, readCodeImage, shownPayload } from './support/codes.mjs';
import { screenshots, useServiceAndBrowser } from './support/suite.mjs';

const suite = useServiceAndBrowser();
const password = 'correct horse battery staple';
const cameraSentences = [
  'No camera was found. Paste the code instead.',
  'The camera is not allowed for this app. Allow it, or paste the code instead.',
  'The camera is in use by another app. Close it, or paste the code instead.',
  'The camera could not be opened. Paste the code instead.',
];

function newContext() {
  return suite.browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en-US' });
}

describe('a contact links a second device', () => {
  it('their messages from it are read on an open page, and both sides see a matching number for each pair of devices', async () => {
    const ayla = await suite.service.register('cihaz_ayla', 'Ayla');
    const bora = await suite.service.register('cihaz_bora', 'Bora');
    const a1 = await openShell(await newContext(), suite.service.origin, ayla);
    const b = await openShell(await newContext(), suite.service.origin, bora);
    // Bora compares numbers with Ayla's first device and confirms them.
    await secretChatCompared(a1, 'Ayla', b, bora);

    // Ayla signs in on a second device with its code, approved on the first.
    const a2 = await openWithPreferences(await newContext(), suite.service.origin, { tab: 'qr', theme: 'classic' });
    await approveInSettings(a1, (await shownPayload(a2)).text, password);
    await a1.keyboard.press('Escape');
    await a2.waitForSelector('[data-screen="shell"]', { timeout: 15_000 });
    await openConversationWith(a2, 'Bora');
    await send(a2, 'ikinci cihazdan');

    // Bora's page, open all along, reads it; so does Ayla's first device.
    for (const page of [b, a1]) await bubble(page, 'ikinci cihazdan').waitFor({ timeout: 15_000 });
    assert.equal(await b.locator('[data-message-id]', { hasText: 'Gönderen doğrulanamadı' }).count(), 0);
    // A new device is a new entry, not a changed number.
    assert.equal(await b.locator('[data-chat-subtitle]').textContent(), 'Secret chat');
    assert.doesNotMatch(await b.locator('[data-banner="encryption"]').textContent(), /identity key changed/);

    const devices = { a1: ayla.device_id, a2: (await storedSession(a2)).device_id, b: bora.device_id };
    const sheets = {};
    for (const [name, page] of Object.entries({ a1, a2, b })) {
      await openSafetySheet(page);
      sheets[name] = await page.evaluate(safetySheetEntries);
    }
    assert.deepEqual(Object.keys(sheets.b).sort(), [devices.a1, devices.a2].sort());
    assert.deepEqual(Object.keys(sheets.a1), [devices.b]);
    assert.deepEqual(Object.keys(sheets.a2), [devices.b]);
    for (const ayla of ['a1', 'a2']) {
      const onBora = sheets.b[devices[ayla]];
      const onAyla = sheets[ayla][devices.b];
      assert.match(onBora.number, /^\d{60}$/);
      assert.equal(onBora.number, onAyla.number, `the number for Bora and Ayla's ${ayla}`);
      // Each side names the pair's two devices alike: platform and when each was added.
      assert.equal(deviceOnly(onBora.peer), deviceOnly(onAyla.own));
      assert.equal(deviceOnly(onBora.own), deviceOnly(onAyla.peer));
      assert.match(onBora.peer, /^Ayla · Web · added /);
    }
    assert.notEqual(sheets.b[devices.a1].number, sheets.b[devices.a2].number);
    assert.deepEqual([sheets.b[devices.a1].status, sheets.b[devices.a2].status], ['verified', 'none']);
    await b.screenshot({ path: path.join(screenshots, 'safety-two-devices-hearth-en.png') });

    // Bora's code for the pair with the second device, read off the screen, verifies that pair on it.
    const code = await readCodeImage(await b.waitForSelector(`[data-sheet="safety"] [data-safety-pair="${devices.a2}"] img.safety-code`));
    assert.equal(code, `tavu://safety?fp=${sheets.b[devices.a2].number}`);
    await a2.click('[data-sheet="safety"] [data-action="safety-scan"]');
    // This browser has no camera: the sheet says so in words, and pasting is the way.
    const failure = await a2.locator('[data-sheet="safety"] .qr-scanner [role="alert"]').textContent();
    assert.ok(cameraSentences.includes(failure), `camera failure shown as: ${failure}`);
    await a2.screenshot({ path: path.join(screenshots, 'safety-scan-classic-en.png') });
    await a2.fill('[data-sheet="safety"] input[name="safety-scan"]', code);
    await a2.waitForSelector('[data-sheet="safety"]', { state: 'detached' });
    await a2.waitForSelector('[data-chat-subtitle]:text-is("Secret chat · verified")');
    await Promise.all([a1, a2, b].map((page) => page.context().close()));
  });
});
