// Headless Chromium through playwright-core.
import { chromium } from 'playwright-core';

export const chromiumFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export function launchBrowser() {
  return chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: chromiumFlags });
}

/** A page's stored session record, or null. */
export function storedSession(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('tavu.session') ?? 'null'));
}

/** Stores `session` for `origin` in the context, as a returning user's browser holds it. */
export async function seedSession(context, origin, session) {
  const page = await context.newPage();
  await page.goto(`${origin}/privacy.html`);
  await page.evaluate((text) => localStorage.setItem('tavu.session', text), JSON.stringify(session));
  await page.close();
}

/** Opens the app's start page with a theme and language already stored for the origin. */
export async function openWithPreferences(context, origin, { theme = 'hearth', lang = 'en' } = {}) {
  const page = await context.newPage();
  await page.goto(`${origin}/privacy.html`);
  await page.evaluate(([t, l]) => {
    localStorage.setItem('tavu.theme', t);
    localStorage.setItem('tavu.lang', l);
  }, [theme, lang]);
  await page.goto(`${origin}/`);
  await page.waitForSelector('[data-screen="auth"] form');
  return page;
}
