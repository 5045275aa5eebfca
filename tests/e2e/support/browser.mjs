// Headless Chromium through playwright-core.
import { chromium } from 'playwright-core';
import { showSignInTab } from './signInTabs.mjs';

export const chromiumFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export function launchBrowser(args = chromiumFlags) {
  return chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args });
}

/** A page's stored session record, or null. */
export function storedSession(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('tavu.session') ?? 'null'));
}

/** Stores `entries` (key to text) in the context's storage for `origin`, before any app page opens. */
export async function seedStorage(context, origin, entries) {
  const page = await context.newPage();
  await page.goto(`${origin}/privacy.html`);
  await page.evaluate((items) => {
    for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
  }, entries);
  await page.close();
}

/** Stores `session` for `origin` in the context, as a returning user's browser holds it. */
export function seedSession(context, origin, session) {
  return seedStorage(context, origin, { 'tavu.session': JSON.stringify(session) });
}

/** Opens the start page (with an optional query) with a theme and language already stored for the origin. */
export async function openStartPage(context, origin, { theme = 'hearth', lang = 'en', query = '' } = {}) {
  const page = await context.newPage();
  await page.goto(`${origin}/privacy.html`);
  await page.evaluate(
    ([t, l]) => {
      localStorage.setItem('tavu.theme', t);
      localStorage.setItem('tavu.lang', l);
    },
    [theme, lang],
  );
  await page.goto(`${origin}/${query}`);
  return page;
}

/** Opens the main screen of `session`, stored for `origin` with the preferences `openStartPage` takes. */
export async function openShell(context, origin, session, preferences = {}) {
  await seedSession(context, origin, session);
  const page = await openStartPage(context, origin, preferences);
  await page.waitForSelector('[data-screen="shell"]');
  return page;
}

/** Opens the sign-in screen on `tab` ("user", "phone" or "qr"), with stored preferences as `openStartPage` takes them. */
export async function openWithPreferences(context, origin, { tab = 'user', ...preferences } = {}) {
  const page = await openStartPage(context, origin, preferences);
  await showSignInTab(page, tab);
  return page;
}
