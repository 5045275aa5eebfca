// Runs the crypto workloads in Chromium and the native baseline in the same run, and prints
// each page rate beside the native one as a ratio.
// Usage: node bench/crypto/run.mjs PAGE_DIR NATIVE_BASELINE
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';

const [pageDir, nativeBaseline] = process.argv.slice(2);
if (!pageDir || !nativeBaseline) throw new Error('usage: run.mjs PAGE_DIR NATIVE_BASELINE');

const types = { '.html': 'text/html', '.js': 'text/javascript' };
const server = createServer((request, response) => {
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
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const address = server.address();

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' });
let page;
try {
  const tab = await browser.newPage();
  await tab.goto(`http://127.0.0.1:${address.port}/`);
  await tab.waitForFunction(() => typeof window.runBenchmarks === 'function', null, { timeout: 30_000 });
  page = await tab.evaluate(() => window.runBenchmarks());
} finally {
  await browser.close();
  server.close();
}
const native = JSON.parse(execFileSync(nativeBaseline, { encoding: 'utf8' }));

const rows = [
  ['ratchet encrypt+decrypt /s', 'ratchet'],
  ['handshakes with PQ share /s (native: no ML-KEM)', 'handshake'],
  ['sender-key messages /s', 'senderKey'],
  ['seals for 100 devices /s', 'seal100'],
];
console.log('workload'.padEnd(50), 'chromium'.padStart(10), 'native'.padStart(10), 'ratio'.padStart(8));
for (const [label, key] of rows) {
  const ratio = page[key] / native[key];
  console.log(label.padEnd(50), page[key].toFixed(1).padStart(10), native[key].toFixed(1).padStart(10), ratio.toFixed(3).padStart(8));
}
