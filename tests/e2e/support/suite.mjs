// One service and one browser per test file, started before its tests and stopped after them.
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { startService } from './service.mjs';

export const screenshots =
  process.env.E2E_SCREENSHOTS ?? path.join(process.env.E2E_WEB_DIR ?? 'build-e2e/web', '..', 'screenshots');

// Returns an object whose `service` and `browser` are set once the suite has started.
export function useServiceAndBrowser() {
  const suite = { service: null, browser: null };
  before(async () => {
    suite.service = await startService(process.env.TAVU_SERVICE, process.env.E2E_WEB_DIR);
    suite.browser = await launchBrowser();
    await mkdir(screenshots, { recursive: true });
  });
  after(async () => {
    await suite.browser?.close();
    await suite.service?.stop();
  });
  return suite;
}

/** Screenshots of the page as it stands, in each theme; the page is left in its own theme. */
export async function screenshotThemes(page, name) {
  const own = await page.evaluate(() => document.documentElement.dataset.theme);
  for (const theme of ['hearth', 'classic']) {
    await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
    await page.screenshot({ path: path.join(screenshots, `${name}-${theme}.png`) });
  }
  await page.evaluate((t) => (document.documentElement.dataset.theme = t), own);
}
