// QR codes as the end-to-end tests meet them: read from a screen's pixels; a device-link code approved on a signed-in device.
import assert from 'node:assert/strict';
import jsQR from 'jsqr';

/** Runs in the page: the pixels of a code image, as a camera frame would give them. */
export async function codePixels(img) {
  await img.decode();
  const canvas = document.createElement('canvas');
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const context = canvas.getContext('2d');
  context.drawImage(img, 0, 0);
  const { width, height, data } = context.getImageData(0, 0, canvas.width, canvas.height);
  return { width, height, data: Array.from(data) };
}

/** The text of a code drawn 240 pixels wide, from its pixels. */
export function decodeCodePixels(pixels) {
  assert.equal(pixels.width, 240);
  const decoded = jsQR(Uint8ClampedArray.from(pixels.data), pixels.width, pixels.height);
  assert.ok(decoded, 'the code could not be read');
  return decoded.data;
}

/** The text of a QR code image on a page, read the way a camera would: from its pixels. */
export async function readCodeImage(image) {
  return decodeCodePixels(await image.evaluate(codePixels));
}

/** The device-link code a new device shows on its sign-in screen. */
export async function shownPayload(page) {
  const text = await readCodeImage(await page.waitForSelector('[data-qr-state="showing"] img.qr-signin__code'));
  const url = new URL(text);
  assert.equal(`${url.protocol}//${url.host}`, 'tavu://link');
  return { text, id: url.searchParams.get('id'), secret: url.searchParams.get('s'), pk: url.searchParams.get('pk') };
}

/** The signed-in `page` pastes the code `text` into Settings' device linking and confirms with its account password. */
export async function approveInSettings(page, text, password) {
  const link = '[data-screen="settings"] [data-section="link"]';
  await page.click('button[data-entry="settings"]');
  await page.fill(`${link} input[name="link"]`, text);
  await page.click(`${link} button[type="submit"]`);
  await page.fill(`${link} form[data-step-up] input[name="password"]`, password);
  await page.click(`${link} form[data-step-up] button[type="submit"]`);
  await page.waitForSelector(`${link} [role="status"]:text-is("Cihaz bağlandı. Web/masaüstü oturum açacak.")`);
}
