// Drives the real desktop host: window, bridge, key store, policy, navigation, close, start-up failure.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { DesktopHost, sleep, waitFor } from './desktop_session.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const binary = process.argv[2];
const results = { passed: 0, failed: 0 };

async function check(name, body) {
  try {
    await body();
    results.passed += 1;
    console.log(`ok   ${name}`);
  } catch (error) {
    results.failed += 1;
    console.log(`FAIL ${name}\n     ${error.stack ?? error}`);
  }
}

async function visibleWindowNamed(name) {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', `^${name}$`]);
  return stdout.trim().split('\n').filter(Boolean)[0];
}

async function windowGeometry(id) {
  const { stdout } = await run('xwininfo', ['-id', id]);
  const width = Number(/Width: (\d+)/.exec(stdout)[1]);
  const height = Number(/Height: (\d+)/.exec(stdout)[1]);
  return { width, height };
}

async function openedAddresses() {
  const text = await readFile(process.env.SMOKE_OPENED_LOG, 'utf8').catch(() => '');
  return text.split('\n').filter(Boolean);
}

// A forward proxy on loopback that answers every request itself and remembers it.
async function startRecordingProxy() {
  const seen = [];
  const server = createServer((request, response) => {
    seen.push(request.url);
    response.writeHead(200, { 'content-type': 'text/plain', 'access-control-allow-origin': '*' });
    response.end('proxied');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: server.address().port, seen, close: () => server.close() };
}

async function clickElement(page, selector) {
  const { x, y } = await page.evaluate(`(() => {
    const element = document.querySelector(${JSON.stringify(selector)});
    // The start screen can be taller than the window: bring the element under the pointer first.
    element.scrollIntoView({ block: 'center' });
    const box = element.getBoundingClientRect();
    return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  })()`);
  for (const type of ['mousePressed', 'mouseReleased']) {
    await page.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
  }
}

const invoke = (command, args) =>
  `window.__TAVU_HOST__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`;
const refusal = (command, args) => `${invoke(command, args)}.then(() => 'answered', (e) => e.message)`;

const pageEval = {
  isDesktopHost: `typeof window.__TAVU_HOST__?.invoke === 'function'`,
  bootedAs: `document.documentElement.dataset.host ?? ''`,
  vaultSecret: `window.__TAVU_HOST__.invoke('vault_secret', {})`,
  unknownCommand: `window.__TAVU_HOST__.invoke('format_disk', {}).then(() => 'answered', (e) => e.message)`,
  badArguments: `window.__TAVU_HOST__.invoke('notify_incoming_call', { title: 1 }).then(() => 'answered', (e) => e.message)`,
  policyMeta: `document.head.firstElementChild?.getAttribute('http-equiv') ?? ''`,
  inlineScriptRuns: `new Promise((resolve) => {
    window.__inlineRan = false;
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true';
    document.head.appendChild(script);
    setTimeout(() => resolve(window.__inlineRan), 200);
  })`,
  renderedText: `document.body.innerText`,
  openWindow: `window.open('https://example.com/') === null`,
  location: `location.href`,
};

async function main() {
  let secret;
  let host = await DesktopHost.start(binary);
  let windowId;

  await check('the window "Tavu" appears at 1280x800 with minimum size 740x600', async () => {
    windowId = await waitFor('the window', () => visibleWindowNamed('Tavu').catch(() => null));
    assert.deepEqual(await windowGeometry(windowId), { width: 1280, height: 800 });
    const { stdout } = await run('xprop', ['-id', windowId, 'WM_NORMAL_HINTS']);
    assert.match(stdout, /minimum size: 740 by 600/);
  });

  const page = await host.page();
  await check('the page runs its embedded scripts and knows it is in the desktop host', async () => {
    await waitFor('the boot screen', async () => (await page.evaluate(pageEval.bootedAs)) === 'desktop');
    assert.equal(await page.evaluate(pageEval.isDesktopHost), true);
    assert.match(await page.evaluate(pageEval.renderedText), /Tavu/);
  });

  await check('"vault_secret" answers 32 random bytes as 44 base64 characters', async () => {
    secret = await page.evaluate(pageEval.vaultSecret);
    assert.equal(typeof secret, 'string');
    assert.equal(secret.length, 44);
    assert.equal(Buffer.from(secret, 'base64').length, 32);
    assert.equal(await page.evaluate(pageEval.vaultSecret), secret);
  });

  await check('the bridge refuses unknown commands and bad arguments with a text', async () => {
    assert.match(await page.evaluate(pageEval.unknownCommand), /format_disk/);
    assert.match(await page.evaluate(pageEval.badArguments), /notify_incoming_call.*title|title.*notify_incoming_call/);
  });

  await check('the policy is the first element of the head and blocks inline scripts', async () => {
    assert.equal(await page.evaluate(pageEval.policyMeta), 'Content-Security-Policy');
    assert.equal(await page.evaluate(pageEval.inlineScriptRuns), false);
  });

  await check('new windows and navigations to another origin are refused', async () => {
    assert.equal(await page.evaluate(pageEval.openWindow), true);
    await page.evaluate(`void (location.href = 'http://127.0.0.1:9/elsewhere')`);
    await sleep(1500);
    assert.match(await page.evaluate(pageEval.location), /^tavu:\/\/app\//);
  });

  await check('a link for a new window opens once in the system browser; the page stays', async () => {
    const before = await page.evaluate(pageEval.location);
    await clickElement(page, 'a[target="_blank"][href^="https:"]');
    const opened = await waitFor('the system browser', async () => {
      const addresses = await openedAddresses();
      return addresses.length ? addresses : null;
    }, 10000);
    await sleep(500);
    assert.deepEqual(await openedAddresses(), opened);
    assert.equal(opened.length, 1);
    assert.match(opened[0], /^https:\/\//);
    assert.equal(await page.evaluate(pageEval.location), before);
  });

  await check('external open refuses addresses outside its scope', async () => {
    for (const url of ['javascript:alert(1)', 'file:///etc/passwd', 'https://', 'ftp://example.com/']) {
      assert.notEqual(await page.evaluate(refusal('open_external', { url })), 'answered', url);
    }
    assert.equal((await openedAddresses()).length, 1);
  });

  if (process.env.SMOKE_SCREENSHOT) {
    const shot = await page.send('Page.captureScreenshot', { format: 'png' });
    await writeFile(process.env.SMOKE_SCREENSHOT, Buffer.from(shot.data, 'base64'));
  }
  page.close();

  await check('closing the window ends the process with code 0', async () => {
    await run('/usr/bin/python3', [join(here, 'close_window.py'), windowId]);
    // WebEngine tears down slowly on a busy machine; the bound only has to catch a process that stays.
    const exit = await Promise.race([host.exit, sleep(30000).then(() => null)]);
    assert.deepEqual(exit, { code: 0, signal: null });
  });
  await host.stop();

  await check('after a restart "vault_secret" is the same', async () => {
    host = await DesktopHost.start(binary);
    const again = await host.page();
    await waitFor('the bridge', () => again.evaluate(pageEval.isDesktopHost));
    assert.equal(await again.evaluate(pageEval.vaultSecret), secret);
    again.close();
    await host.stop();
  });

  await check('a saved proxy keeps its password in the key store and carries the web view after a restart', async () => {
    const proxy = await startRecordingProxy();
    try {
      host = await DesktopHost.start(binary);
      let page = await host.page();
      await waitFor('the bridge', () => page.evaluate(pageEval.isDesktopHost));
      const config = { enabled: true, scheme: ' HTTP ', host: ' 127.0.0.1 ', port: proxy.port, username: 'smoke', password: 'p:@ss' };
      const saved = await page.evaluate(invoke('set_proxy_settings', { config }));
      assert.equal(saved.scheme, 'http');
      assert.equal(saved.host, '127.0.0.1');
      const file = JSON.parse(await readFile(join(process.env.XDG_CONFIG_HOME, 'app.calandra.desktop', 'proxy.json'), 'utf8'));
      assert.deepEqual(Object.keys(file), ['enabled', 'scheme', 'host', 'port', 'username', 'password']);
      assert.equal(file.password, '');
      assert.equal((await page.evaluate(invoke('get_proxy_settings', {}))).password, 'p:@ss');
      page.close();
      await host.stop();

      host = await DesktopHost.start(binary);
      page = await host.page();
      await waitFor('the bridge', () => page.evaluate(pageEval.isDesktopHost));
      // The page's policy would refuse this address; only the route is under test here.
      await page.send('Page.setBypassCSP', { enabled: true });
      await page.send('Page.reload');
      await waitFor('the reloaded page', async () => (await page.evaluate(pageEval.bootedAs)) === 'desktop');
      const answer = await page.evaluate(`fetch('http://proxy-check.tavu.test/probe').then((r) => r.text())`);
      assert.equal(answer, 'proxied');
      assert.ok(proxy.seen.includes('http://proxy-check.tavu.test/probe'), proxy.seen.join(', '));
      await page.evaluate(invoke('set_proxy_settings', { config: { ...config, enabled: false } }));
      page.close();
      await host.stop();
    } finally {
      proxy.close();
    }
  });

  for (const [name, display] of [['no display', undefined], ['an unreachable display', ':4242']]) {
    await check(`with ${name} it exits 101 with the start-up message`, async () => {
      const env = { DISPLAY: display ?? '', WAYLAND_DISPLAY: '' };
      const failing = await DesktopHost.start(binary, env);
      const exit = await Promise.race([failing.exit, sleep(15000).then(() => null)]);
      await failing.stop();
      assert.deepEqual(exit, { code: 101, signal: null });
      assert.match(failing.stderr, /^Tavu masaüstü başlatılamadı: .+/m);
    });
  }
}

try {
  await main();
} catch (error) {
  results.failed += 1;
  console.log(`FAIL smoke run aborted\n     ${error.stack ?? error}`);
}
console.log(`${results.passed} passed, ${results.failed} failed`);
process.exit(results.failed === 0 ? 0 : 1);
