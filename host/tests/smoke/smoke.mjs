// Drives the real desktop host: window, bridge, key store, policy, navigation, close, start-up failure.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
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

  if (process.env.SMOKE_SCREENSHOT) {
    const shot = await page.send('Page.captureScreenshot', { format: 'png' });
    await writeFile(process.env.SMOKE_SCREENSHOT, Buffer.from(shot.data, 'base64'));
  }
  page.close();

  await check('closing the window ends the process with code 0', async () => {
    await run('/usr/bin/python3', [join(here, 'close_window.py'), windowId]);
    const exit = await Promise.race([host.exit, sleep(15000).then(() => null)]);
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
