// One service on the host build's service address and one desktop host per test file, both
// stopped after it; the host keeps its profile in a folder of its own.
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { DesktopHost } from '../../../host/tests/smoke/desktop_session.mjs';
import { startService } from '../support/service.mjs';

const binary = process.env.TAVU_BINARY;
const serviceBinary = process.env.TAVU_SERVICE;
export const screenshots = process.env.E2E_SCREENSHOTS ?? path.join(path.dirname(binary), '..', 'screenshots');
// The address a development build of the host uses for the service.
const servicePort = 8787;

/** Starts the service (serving `webDir` when given) before the file's tests; `startHost` opens the host's page. */
export function useServiceAndHost({ webDir = null } = {}) {
  const run = { service: null, host: null, profile: null };
  before(async () => {
    await mkdir(screenshots, { recursive: true });
    run.service = await startService(serviceBinary, webDir, servicePort);
    run.profile = await mkdtemp(path.join(tmpdir(), 'tavu-desktop-'));
  });
  after(async () => {
    await run.host?.stop();
    await run.service?.stop();
    if (run.profile) await rm(run.profile, { recursive: true, force: true });
  });
  run.startHost = async () => {
    run.host = await DesktopHost.start(binary, { XDG_DATA_HOME: run.profile });
    return run.host.page();
  };
  return run;
}

/** Saves what the host's page shows. */
export async function screenshot(page, name) {
  const shot = await page.send('Page.captureScreenshot', { format: 'png' });
  await writeFile(path.join(screenshots, name), Buffer.from(shot.data, 'base64'));
}

const keyCodes = { Tab: 9, Enter: 13 };

/** Presses `key` (Tab or Enter) in the host's page as the keyboard does, with Shift when asked. */
export async function press(page, key, { shift = false } = {}) {
  const event = { key, code: key, windowsVirtualKeyCode: keyCodes[key], modifiers: shift ? 8 : 0 };
  await page.send('Input.dispatchKeyEvent', { type: 'keyDown', ...event, ...(key === 'Enter' ? { text: '\r' } : {}) });
  await page.send('Input.dispatchKeyEvent', { type: 'keyUp', ...event });
}
