// Device linking inside the real desktop host: the camera (a fake capture device showing a new
// device's code) is allowed to the app, the code is read from its frames, and the approval reaches
// the service.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, it } from 'node:test';
import { DesktopHost, waitFor } from '../../../host/tests/smoke/desktop_session.mjs';
import { qrVideo } from '../support/fakeCamera.mjs';
import { startService } from '../support/service.mjs';

const binary = process.env.TAVU_BINARY;
const serviceBinary = process.env.TAVU_SERVICE;
// The address a development build of the host uses for the service.
const servicePort = 8787;
let service = null;
let host = null;
let work = null;

before(async () => {
  service = await startService(serviceBinary, null, servicePort);
  work = await mkdtemp(path.join(tmpdir(), 'tavu-desktop-camera-'));
});

after(async () => {
  await host?.stop();
  await service?.stop();
  if (work) await rm(work, { recursive: true, force: true });
});

const clickIn = (page, selector) => page.evaluate(`document.querySelector(${JSON.stringify(selector)}).click()`);
const present = (page, selector) => page.evaluate(`document.querySelector(${JSON.stringify(selector)}) !== null`);

it('scans a new device’s code with the camera in Settings and approves it', async () => {
  const owner = await service.register('masaustu_kamera', 'Kamera');
  const pk = randomBytes(32).toString('base64');
  const request = await service.call('POST', '/v1/auth/qr/new', { platform: 'web', device_name: 'Yeni cihaz', identity_pubkey: pk });
  const link = `tavu://link?id=${encodeURIComponent(request.id)}&s=${encodeURIComponent(request.secret)}&pk=${encodeURIComponent(pk)}`;
  const video = await qrVideo(link, work);

  host = await DesktopHost.start(binary, {
    XDG_DATA_HOME: path.join(work, 'profile'),
    QTWEBENGINE_CHROMIUM_FLAGS: `--use-fake-device-for-media-stream --use-file-for-fake-video-capture=${video}`,
  });
  const page = await host.page();
  await waitFor('the sign-in screen', () => present(page, '[data-screen="auth"]'));
  await page.evaluate(`localStorage.setItem('tavu.session', ${JSON.stringify(JSON.stringify(owner))}); location.reload()`).catch(() => undefined);
  await waitFor('the settings entry', () => present(page, 'button[data-entry="settings"]'));
  await clickIn(page, 'button[data-entry="settings"]');
  const section = '[data-screen="settings"] [data-section="link"]';
  await waitFor('the scan button', () => present(page, `${section} button[data-action="scan-link"]`));
  await clickIn(page, `${section} button[data-action="scan-link"]`);

  // The scanned code goes straight on to the approval, which asks for the password.
  const password = `${section} form[data-step-up] input[name="password"]`;
  await waitFor('the password prompt after the scan', async () => {
    const failure = await page.evaluate(`document.querySelector('${section} .qr-scanner [role="alert"]')?.textContent ?? ''`);
    assert.equal(failure, '', 'the camera could not be used');
    return present(page, password);
  });
  assert.equal(await page.evaluate(`document.querySelector('${section} input[name="link"]').value`), link);
  await page.evaluate(`document.querySelector(${JSON.stringify(password)}).focus()`);
  await page.send('Input.insertText', { text: 'correct horse battery staple' });
  await clickIn(page, `${section} form[data-step-up] button[type="submit"]`);
  await waitFor('the linked notice', async () =>
    (await page.evaluate(`document.querySelector('${section} [role="status"]')?.textContent ?? ''`)) === 'Cihaz bağlandı. Web/masaüstü oturum açacak.',
  );

  const status = await service.call('POST', `/v1/auth/qr/${request.id}/status`, { secret: request.secret });
  assert.equal(status.status, 'approved');
  assert.equal(status.user.id, owner.user.id);
  page.close();
});
