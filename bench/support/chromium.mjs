// Serves a built benchmark page on a loopback port, opens it in headless Chromium (/usr/bin/chromium,
// or $CHROMIUM) and answers what the page's window.runBenchmarks() resolves to.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';

const types = { '.html': 'text/html', '.js': 'text/javascript' };

function servePage(pageDir) {
  return createServer((request, response) => {
    const asked = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname));
    const path = asked === '/' ? '/index.html' : asked;
    try {
      const body = readFileSync(join(pageDir, path));
      response.writeHead(200, { 'Content-Type': types[extname(path)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
}

export async function runPage(pageDir) {
  const server = servePage(pageDir);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' });
  try {
    const tab = await browser.newPage();
    await tab.goto(`http://127.0.0.1:${server.address().port}/`);
    await tab.waitForFunction(() => typeof window.runBenchmarks === 'function', null, { timeout: 30_000 });
    return await tab.evaluate(() => window.runBenchmarks());
  } finally {
    await browser.close();
    server.close();
  }
}
