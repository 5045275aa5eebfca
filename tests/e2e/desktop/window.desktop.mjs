// The desktop window at the size it opens with: neither the sign-in tabs nor the main screen
// overflow it, so the page shows no scrollbar. Screenshots in both themes.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, it } from 'node:test';
import { DesktopHost, sleep, waitFor } from '../../../host/tests/smoke/desktop_session.mjs';
import { startService } from '../support/service.mjs';

const binary = process.env.TAVU_BINARY;
const screenshots = process.env.E2E_SCREENSHOTS ?? path.join(path.dirname(binary), '..', 'screenshots');
// The address a development build of the host uses for the service.
const servicePort = 8787;
let service = null;
let host = null;
let profile = null;

before(async () => {
  await mkdir(screenshots, { recursive: true });
  service = await startService(process.env.TAVU_SERVICE, null, servicePort);
});

after(async () => {
  await host?.stop();
  await service?.stop();
  if (profile) await rm(profile, { recursive: true, force: true });
});

/** How far the page reaches beyond the window, in CSS pixels, down and across. */
const overflow = (page) =>
  page.evaluate(`(() => { const d = document.documentElement; return { down: d.scrollHeight - innerHeight, across: d.scrollWidth - innerWidth, size: [innerWidth, innerHeight] }; })()`);

async function screenshot(page, name) {
  const shot = await page.send('Page.captureScreenshot', { format: 'png' });
  await writeFile(path.join(screenshots, name), Buffer.from(shot.data, 'base64'));
}

/** Shows the page in `theme` after a reload, once `ready` holds. */
async function inTheme(page, theme, ready) {
  await page.evaluate(`localStorage.setItem('tavu.theme', '${theme}'); location.reload()`).catch(() => undefined);
  await waitFor(`the page in ${theme}`, () => page.evaluate(`document.documentElement.dataset.theme === '${theme}' && (${ready})`));
  // The QR code and the list arrive from the service.
  await sleep(1500);
}

it('opens 1280 × 800 and no screen of the first start overflows it', async () => {
  profile = await mkdtemp(path.join(tmpdir(), 'tavu-desktop-window-'));
  host = await DesktopHost.start(binary, { XDG_DATA_HOME: profile });
  const page = await host.page();
  await waitFor('the sign-in screen', () => page.evaluate(`document.querySelector('[data-screen="auth"]') !== null`));
  for (const theme of ['hearth', 'classic']) {
    await inTheme(page, theme, `document.querySelector('[role="tab"]') !== null`);
    const tabs = await page.evaluate(`[...document.querySelectorAll('[role="tab"]')].map((t) => t.id)`);
    assert.ok(tabs.length >= 3, `tabs: ${tabs}`);
    for (const tab of tabs) {
      await page.evaluate(`document.getElementById(${JSON.stringify(tab)}).click()`);
      await sleep(500);
      const reach = await overflow(page);
      assert.deepEqual(reach.size, [1280, 800]);
      assert.ok(reach.down <= 0 && reach.across <= 0, `${tab}: ${JSON.stringify(reach)}`);
    }
    await page.evaluate(`document.querySelector('[role="tab"][id$="-qr"]')?.click()`);
    await sleep(1000);
    await screenshot(page, `desktop-sign-in-${theme}.png`);
  }

  const ayla = await service.register('pencere_ayla', 'Ayla');
  await page.evaluate(`localStorage.setItem('tavu.session', ${JSON.stringify(JSON.stringify(ayla))}); location.reload()`).catch(() => undefined);
  await waitFor('the main screen', () => page.evaluate(`document.querySelector('[data-screen="shell"]') !== null`));
  for (const theme of ['hearth', 'classic']) {
    await inTheme(page, theme, `document.querySelector('[data-screen="shell"]') !== null`);
    const reach = await overflow(page);
    assert.ok(reach.down <= 0 && reach.across <= 0, `main screen: ${JSON.stringify(reach)}`);
    await screenshot(page, `desktop-main-${theme}.png`);
  }
  page.close();
});
