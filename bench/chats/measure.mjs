// The chat screen in headless Chromium against the seeded service: the list of conversations to
// first paint and while scrolling, opening the long conversation to first paint, and scrolling its
// timeline back to the first message (every page loaded) and down again, with frame times.
// Usage: node bench/chats/measure.mjs SERVICE_BINARY WEB_DIR MESSAGES GROUPS
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { httpClient, startService } from '../realtime-load/service.mjs';
import { seedChats } from './seed.mjs';

const [binary, web, messageArg, groupArg] = process.argv.slice(2);
if (!binary || !web) throw new Error('usage: measure.mjs SERVICE_BINARY WEB_DIR [MESSAGES] [GROUPS]');
const messages = Number(messageArg ?? 10_000);
const groups = Number(groupArg ?? 1_000);
const scrollBackLimitMs = 180_000;

/** Frame times while `step()` runs once per animation frame until it answers false (bounded). */
function framesWhile(page, step, limitMs) {
  return page.evaluate(
    ([source, limit]) =>
      new Promise((resolve) => {
        const advance = new Function(`return (${source})`)();
        const deltas = [];
        const started = performance.now();
        let last = started;
        const frame = (now) => {
          deltas.push(now - last);
          last = now;
          if (now - started > limit || !advance()) return resolve({ deltas, ms: now - started });
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      }),
    [step.toString(), limitMs],
  );
}

function frameSummary(deltas) {
  const sorted = [...deltas].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  return { frames: sorted.length, p50: at(0.5), p95: at(0.95), max: sorted.at(-1) ?? 0, over50: sorted.filter((d) => d > 50).length };
}

const data = await mkdtemp(join(tmpdir(), 'tavu-bench-chats-'));
const service = await startService(binary, data, 0, web);
const http = httpClient(service.origin, 8);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] });
try {
  const seedStart = Date.now();
  const { session, conversationId } = await seedChats(http, { messages, groups });
  console.log(`seeded ${messages} messages and ${groups} groups in ${((Date.now() - seedStart) / 1000).toFixed(1)} s`);

  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'tr-TR' });
  const page = await context.newPage();
  await page.goto(`${service.origin}/privacy.html`);
  await page.evaluate((text) => localStorage.setItem('tavu.session', text), JSON.stringify(session));
  await page.goto(`${service.origin}/`);
  await page.waitForSelector(`[data-conversation-id="${conversationId}"]`, { timeout: 120_000 });
  const firstRow = await page.evaluate(() => performance.now());
  const rows = await page.locator('[data-conversation-id]').count();

  // The nearest ancestor that scrolls, found in the page the same way for the list and the timeline.
  await page.evaluate(() => {
    window.__scrollerOf = (element) => {
      for (let e = element?.parentElement; e; e = e.parentElement) if (e.scrollHeight > e.clientHeight + 1 && getComputedStyle(e).overflowY !== 'visible') return e;
      return null;
    };
  });
  const listScroll = await framesWhile(
    page,
    () => {
      const scroller = window.__scrollerOf(document.querySelector('[data-conversation-id]'));
      if (!scroller) return false;
      const before = scroller.scrollTop;
      scroller.scrollTop += 300;
      return scroller.scrollTop !== before;
    },
    30_000,
  );

  // From the click to the first frame that shows the conversation's newest messages.
  const openMs = await page.evaluate(
    (id) =>
      new Promise((resolve) => {
        const start = performance.now();
        document.querySelector(`[data-conversation-id="${id}"]`).click();
        const check = () => {
          if (document.querySelector('[data-message-id]')) requestAnimationFrame(() => resolve(performance.now() - start));
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }),
    conversationId,
  );

  // Back to the first message: every older page is loaded on the way.
  const scrollBack = await framesWhile(
    page,
    () => {
      const scroller = window.__scrollerOf(document.querySelector('[data-message-id]'));
      if (!scroller) return false;
      const oldest = [...document.querySelectorAll('[data-message-id] .msg__text')].some((e) => /^ileti 1$/.test(e.textContent ?? ''));
      if (oldest && scroller.scrollTop === 0) return false;
      scroller.scrollTop = Math.max(0, scroller.scrollTop - 1200);
      return true;
    },
    scrollBackLimitMs,
  );
  const reachedFirst = await page.evaluate(() => [...document.querySelectorAll('[data-message-id] .msg__text')].some((e) => /^ileti 1$/.test(e.textContent ?? '')));
  const scrollDown = await framesWhile(
    page,
    () => {
      const scroller = window.__scrollerOf(document.querySelector('[data-message-id]'));
      if (!scroller) return false;
      const before = scroller.scrollTop;
      scroller.scrollTop += 900;
      return scroller.scrollTop !== before;
    },
    120_000,
  );
  const drawn = await page.locator('[data-message-id]').count();

  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`list of ${rows} conversations: first row ${ms(firstRow)} after navigation`);
  const table = [
    ['list scroll', frameSummary(listScroll.deltas), listScroll.ms],
    ['timeline scroll-back (loading pages)', frameSummary(scrollBack.deltas), scrollBack.ms],
    [`timeline scroll-down (${messages} loaded)`, frameSummary(scrollDown.deltas), scrollDown.ms],
  ];
  console.log(`open the ${messages}-message conversation to first paint: ${ms(openMs)}`);
  console.log('part'.padEnd(40), 'frames'.padStart(7), 'p50'.padStart(10), 'p95'.padStart(10), 'max'.padStart(10), '>50ms'.padStart(6), 'took'.padStart(10));
  for (const [name, s, took] of table) {
    console.log(name.padEnd(40), String(s.frames).padStart(7), ms(s.p50).padStart(10), ms(s.p95).padStart(10), ms(s.max).padStart(10), String(s.over50).padStart(6), `${(took / 1000).toFixed(1)} s`.padStart(10));
  }
  console.log(`message rows in the document at the end: ${drawn} (the timeline draws only what is in view)`);
  if (!reachedFirst) {
    console.log(`the first message was not reached within ${scrollBackLimitMs / 1000} s`);
    process.exitCode = 1;
  }
} finally {
  await browser.close();
  http.close();
  await service.stop();
  await rm(data, { recursive: true, force: true });
}
