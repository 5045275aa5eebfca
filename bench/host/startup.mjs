// Cold start to first paint and resident memory of the desktop host showing the UI,
// side by side with Debian's Chromium showing the same dist/ in app mode.
// Usage (under a display and a session bus): node bench/host/startup.mjs [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { DesktopHost, freePort, sleep, waitFor, Cdp } from '../../host/tests/smoke/desktop_session.mjs';

const root = fileURLToPath(new URL('../..', import.meta.url));
const runs = Math.min(Math.max(Number(process.argv[2] ?? 5), 1), 20);
const settleMs = 2000;
const asRoot = process.getuid?.() === 0;

const firstPaintExpr = `(() => {
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  return paint ? performance.timeOrigin + paint.startTime : 0;
})()`;

// Resident and proportional memory of a process and all its descendants, in KiB.
function treeMemory(rootPid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // The process ended while we looked.
    }
  }
  let rss = 0;
  let pss = 0;
  const stack = [rootPid];
  while (stack.length) {
    const pid = stack.pop();
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // Gone already.
    }
    stack.push(...(children.get(pid) ?? []));
  }
  return { rss, pss };
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.json': 'application/json', '.png': 'image/png' };

function serveDist(port) {
  const dist = join(root, 'dist');
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(dist, path === '/' ? 'index.html' : path);
    let body;
    try {
      body = readFileSync(file);
    } catch {
      file = join(dist, 'index.html');
      body = readFileSync(file);
    }
    response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    response.end(body);
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

async function measure(start) {
  const { pid, page, started, stop } = await start();
  const paintedAt = await waitFor('first paint', () => page.evaluate(firstPaintExpr), 60000, 20);
  await sleep(settleMs);
  const memory = treeMemory(pid);
  page.close();
  await stop();
  return { startMs: paintedAt - started, ...memory };
}

async function startHost() {
  const data = mkdtempSync(join(tmpdir(), 'tavu-bench-'));
  const host = await DesktopHost.start(join(root, 'build/host/tavu'), {
    XDG_DATA_HOME: join(data, 'data'),
    XDG_CONFIG_HOME: join(data, 'config'),
  });
  const page = await host.page();
  return {
    pid: host.child.pid,
    page,
    started: host.started,
    stop: async () => {
      await host.stop();
      rmSync(data, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },
  };
}

function processGroupAlive(groupId) {
  try {
    process.kill(-groupId, 0);
    return true;
  } catch {
    return false;
  }
}

async function startChromium(url) {
  const profile = mkdtempSync(join(tmpdir(), 'tavu-bench-chromium-'));
  const port = await freePort();
  const started = Date.now();
  const child = spawn('/usr/bin/chromium', [
    `--app=${url}`, `--user-data-dir=${profile}`, `--remote-debugging-port=${port}`,
    '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--window-size=1280,800', ...(asRoot ? ['--no-sandbox'] : []),
  ], { stdio: 'ignore', detached: true });
  const target = await waitFor('the chromium page', async () => {
    const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
    return targets.find((t) => t.type === 'page' && t.url.startsWith(url));
  });
  const page = await Cdp.connect(target.webSocketDebuggerUrl);
  return {
    pid: child.pid,
    page,
    started,
    stop: async () => {
      // Chromium's helper processes outlive the browser process for a moment; wait for the group.
      process.kill(-child.pid, 'SIGTERM');
      await waitFor('chromium to exit', () => !processGroupAlive(child.pid), 15000);
      rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },
  };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const webPort = await freePort();
const server = await serveDist(webPort);
const samples = { host: [], chromium: [] };
for (let i = 0; i < runs; i += 1) {
  samples.host.push(await measure(startHost));
  samples.chromium.push(await measure(() => startChromium(`http://127.0.0.1:${webPort}/`)));
}
server.close();

const row = (name, pick, unit) => {
  const host = median(samples.host.map(pick));
  const chromium = median(samples.chromium.map(pick));
  return `${name.padEnd(26)} ${String(Math.round(host)).padStart(9)} ${String(Math.round(chromium)).padStart(9)} ${unit.padEnd(4)} ${(host / chromium).toFixed(2)}`;
};
console.log(`desktop host vs chromium --app, medians of ${runs} runs, ${(await import('node:os')).cpus().length} cores`);
console.log(`${'measure'.padEnd(26)} ${'host'.padStart(9)} ${'chromium'.padStart(9)} unit ratio`);
console.log(row('cold start to first paint', (s) => s.startMs, 'ms'));
console.log(row('resident memory (RSS sum)', (s) => s.rss / 1024, 'MiB'));
console.log(row('proportional memory (PSS)', (s) => s.pss / 1024, 'MiB'));
