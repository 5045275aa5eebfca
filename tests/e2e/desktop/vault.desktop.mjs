// Inside the desktop host the vault's key is the host's "vault_secret", and what one run writes the next opens.
import assert from 'node:assert/strict';
import { generateKeyPairSync } from 'node:crypto';
import { after, it } from 'node:test';
import { DesktopHost, sleep, waitFor } from '../../../host/tests/smoke/desktop_session.mjs';

const binary = process.env.TAVU_BINARY;
let host = null;

after(async () => {
  await host?.stop();
});

// An identity pair an older version left in plain storage, in the stored form {publicKey, privateKey}.
const legacyIdentity = (() => {
  const { publicKey, privateKey } = generateKeyPairSync('x25519');
  const raw = (jwk, name) => Buffer.from(jwk[name], 'base64url').toString('base64');
  return JSON.stringify({ publicKey: raw(publicKey.export({ format: 'jwk' }), 'x'), privateKey: raw(privateKey.export({ format: 'jwk' }), 'd') });
})();

async function startApp() {
  host = await DesktopHost.start(binary);
  const page = await host.page();
  await waitFor('the sign-in screen', () =>
    page.evaluate(`document.documentElement.dataset.host === 'desktop' && document.querySelector('[data-screen="auth"]') !== null`),
  );
  return page;
}

async function stopApp(page) {
  page.close();
  await host.stop();
  host = null;
}

// Reads the stored vault record and opens it with the host's secret, the way an outsider holding that secret would.
const readVault = `(async () => {
  const secret = await window.__TAVU_HOST__.invoke('vault_secret', {});
  const bytes = Uint8Array.from(atob(secret), (c) => c.charCodeAt(0));
  const key = await crypto.subtle.importKey('raw', bytes, 'AES-GCM', false, ['decrypt']);
  const db = await new Promise((resolve, reject) => {
    const request = indexedDB.open('tavu-vault');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const get = (name) => new Promise((resolve, reject) => {
    const request = db.transaction('kv').objectStore('kv').get(name);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const blob = await get('blob');
  const wrap = await get('wrap');
  db.close();
  if (blob === undefined) return { record: null, localKey: wrap !== undefined };
  const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: blob.slice(0, 12) }, key, blob.slice(12));
  return { record: JSON.parse(new TextDecoder().decode(plain)), localKey: wrap !== undefined };
})()`;

it('keeps the vault under the host key across two runs', async () => {
  let page = await startApp();
  // Start from a vault that does not exist yet, with a key left in plain storage by an older version.
  // That is set up on a page without the app, which would otherwise write its own vault as it leaves.
  await page.evaluate(`location.href = 'tavu://app/privacy.html'`);
  await waitFor('the static page', () => page.evaluate(`location.pathname === '/privacy.html' && document.readyState === 'complete'`));
  await page.evaluate(`(async () => {
    localStorage.setItem('calandra.identity', ${JSON.stringify(legacyIdentity)});
    await new Promise((resolve) => {
      const request = indexedDB.deleteDatabase('tavu-vault');
      request.onsuccess = resolve;
      request.onerror = resolve;
    });
    location.href = 'tavu://app/';
  })()`);
  await sleep(500);
  await waitFor('the vault record', async () => (await page.evaluate(readVault).catch(() => ({ record: null }))).record !== null);
  assert.deepEqual(await page.evaluate(readVault), { record: { 'calandra.identity': legacyIdentity }, localKey: false });
  assert.equal(await page.evaluate(`localStorage.getItem('calandra.identity')`), null);
  await stopApp(page);

  page = await startApp();
  await sleep(1000);
  // No notice that the vault could not be opened (the sign-in screen may report that no service answers).
  assert.equal(await page.evaluate(`document.querySelector('.notice[role="alert"]')?.textContent ?? null`), null);
  assert.deepEqual(await page.evaluate(readVault), { record: { 'calandra.identity': legacyIdentity }, localKey: false });
  await stopApp(page);
});
