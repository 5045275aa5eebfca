import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { crc32, deflateSync } from 'node:zlib';
import { describe, it } from 'node:test';
import { openShell } from './support/browser.mjs';
import { acceptRequestFrom, bubble, send, startChat } from './support/chatPage.mjs';
import { screenshots, screenshotThemes, useServiceAndBrowser } from './support/suite.mjs';

const suite = useServiceAndBrowser();

// A 2 × 2 PNG (red, green, blue, white): small enough to keep the suite quick, real enough to decode.
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGP4z8DAAMIM/4EAAB/uBfsL2WiLAAAAAElFTkSuQmCC',
  'base64',
);

async function shellOf(session) {
  const context = await suite.browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'tr-TR' });
  return openShell(context, suite.service.origin, session);
}

/** Chooses files with the attach button and waits for the sheet. */
async function attach(page, files) {
  await page.setInputFiles('[data-attach="picker"]', files);
  await page.waitForSelector('[data-attach="sheet"]');
}

const exiftoolMs = 30_000;

/** What exiftool reads in some bytes, as "Group:Tag" → value (numbers unformatted). */
async function exifTags(bytes) {
  const folder = await mkdtemp(path.join(tmpdir(), 'tavu-e2e-exif-'));
  try {
    const file = path.join(folder, 'photo.jpg');
    await writeFile(file, bytes);
    return JSON.parse(execFileSync('exiftool', ['-j', '-G', '-n', file], { encoding: 'utf8', timeout: exiftoolMs }))[0];
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

const locationTags = (tags) => Object.keys(tags).filter((key) => /GPS|^XMP|^IPTC|:Comment$/.test(key));

const fixture = (name) => fileURLToPath(new URL(`../../src/lib/media/fixtures/${name}`, import.meta.url));

/** A 16 × 8 JPEG as a phone leaves it: location, XMP, a comment, and turned on its side. */
async function phonePhoto() {
  const folder = await mkdtemp(path.join(tmpdir(), 'tavu-e2e-photo-'));
  try {
    const file = path.join(folder, 'konum.jpg');
    await writeFile(file, await readFile(fixture('small.jpg')));
    const tags = ['-GPSLatitude=41.0082', '-GPSLatitudeRef=N', '-GPSLongitude=28.9784', '-GPSLongitudeRef=E', '-XMP-dc:Creator=Gül', '-Comment=ev', '-Orientation#=6'];
    execFileSync('exiftool', ['-q', '-q', '-overwrite_original', ...tags, file], { timeout: exiftoolMs });
    return await readFile(file);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

/** A PNG wider than a sent photo may be: the page must scale it down and send a JPEG. */
function widePng(width, height) {
  const row = width * 3 + 1;
  const raw = Buffer.alloc(row * height);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) raw.set([x % 256, (x >> 4) % 256, y * 20], y * row + 1 + x * 3);
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

/** Drops files onto the open chat as a desktop drag would. */
async function dropFiles(page, files) {
  await page.evaluate((list) => {
    const carried = new DataTransfer();
    for (const { name, mimeType, bytes } of list) carried.items.add(new File([new Uint8Array(bytes)], name, { type: mimeType }));
    const target = document.querySelector('[data-chat-view] .chat-view__thread');
    for (const type of ['dragenter', 'dragover', 'drop']) target.dispatchEvent(new DragEvent(type, { dataTransfer: carried, bubbles: true, cancelable: true }));
  }, files.map((f) => ({ ...f, bytes: Array.from(f.buffer) })));
}

async function filesUnder(folder) {
  const entries = await readdir(folder, { withFileTypes: true, recursive: true });
  return entries.filter((e) => e.isFile()).map((e) => path.join(e.parentPath ?? e.path, e.name));
}

/** Reads, in the page, the bytes a file card links to. */
async function linkedBytes(page, card) {
  const href = await card.getAttribute('href');
  const bytes = await page.evaluate(async (url) => Array.from(new Uint8Array(await (await fetch(url)).arrayBuffer())), href);
  return Buffer.from(bytes);
}

describe('photos and files in chats on the real service', () => {
  it('a photo with a caption and a spoiler reaches the other side of a plain chat; a dropped upload is sent again', async () => {
    const ayla = await suite.service.register('medya_ayla', 'Ayla');
    const bora = await suite.service.register('medya_bora', 'Bora');
    const a = await shellOf(ayla);
    const b = await shellOf(bora);
    await a.evaluate(() => localStorage.setItem('tavu.pref.defaultSecret', '0'));
    await startChat(a, bora);
    await send(a, 'fotoğraf geliyor');

    // The upload's connection drops, again and again (the browser itself retries a request whose
    // reused connection closed): the sheet keeps the file and offers to try again.
    await suite.service.call('POST', '/__test/faults', { method: 'POST', path: '/v1/media', drop: true, count: 20 });
    await attach(a, [{ name: 'kedi.png', mimeType: 'image/png', buffer: png }]);
    await a.fill('[data-attach="caption"]', 'kedi');
    await a.check('[data-attach="spoiler"]');
    await a.click('[data-attach="send"]');
    await a.waitForSelector('[data-attach="error"]');
    assert.equal(await a.textContent('[data-attach="send"]'), 'Tekrar dene');
    assert.equal(await a.locator('[data-attach="file"]').count(), 1);
    await a.screenshot({ path: path.join(screenshots, 'media-upload-failed.png') });
    await suite.service.call('DELETE', '/__test/faults');
    await a.click('[data-attach="send"]');
    await a.waitForSelector('[data-attach="sheet"]', { state: 'detached' });

    await acceptRequestFrom(b, 'Ayla');
    const card = bubble(b, 'kedi');
    await card.locator('[data-media="spoiler"]').click();
    const image = card.locator('img[data-media="image"]');
    await image.waitFor();
    await b.waitForFunction((element) => element.complete && element.naturalWidth === 2, await image.elementHandle(), { timeout: 15_000 });
    await b.screenshot({ path: path.join(screenshots, 'media-photo-received.png') });
    // The service served exactly what was sent, through a ticket.
    const src = await image.getAttribute('src');
    assert.match(src, /\/v1\/media\/[0-9a-f-]{36}\?exp=\d+&sig=/);
    const served = await b.evaluate(async (url) => Array.from(new Uint8Array(await (await fetch(url)).arrayBuffer())), src);
    assert.deepEqual(Buffer.from(served), png);
  });

  it('a file in a secret chat is sealed on the service and opens identical on the other side', async () => {
    const cem = await suite.service.register('medya_cem', 'Cem');
    const deniz = await suite.service.register('medya_deniz', 'Deniz');
    const c = await shellOf(cem);
    const d = await shellOf(deniz);
    await startChat(c, deniz, { secret: true });
    await send(c, 'gizli belge geliyor');
    await acceptRequestFrom(d, 'Cem');
    await bubble(d, 'gizli belge geliyor').waitFor();

    // Two sealed chunks and a bit: the plaintext has a marker the service's folder must not hold.
    const marker = 'TAVU-PLAINTEXT-MARKER';
    const content = Buffer.alloc(140_000, 'x');
    content.write(marker, 0);
    content.write(marker, 100_000);
    await attach(c, [{ name: 'rapor.txt', mimeType: 'text/plain', buffer: content }]);
    await c.click('[data-attach="send"]');
    await c.waitForSelector('[data-attach="sheet"]', { state: 'detached' });

    const card = d.locator('[data-media="file"]', { hasText: 'rapor.txt' }).last();
    await card.waitFor({ timeout: 20_000 });
    const received = await linkedBytes(d, card);
    assert.equal(createHash('sha256').update(received).digest('hex'), createHash('sha256').update(content).digest('hex'));
    await d.screenshot({ path: path.join(screenshots, 'media-secret-file.png') });

    const objects = await filesUnder(path.join(suite.service.data, 'media'));
    assert.ok(objects.length > 0);
    for (const file of objects) {
      const bytes = await readFile(file);
      assert.equal(bytes.includes(marker), false, `${file} holds the plaintext`);
    }
  });

  it('a file over 24 MiB goes up in resumable chunks that survive refused appends, and arrives whole', async () => {
    const ece = await suite.service.register('medya_ece', 'Ece');
    const fikret = await suite.service.register('medya_fikret', 'Fikret');
    const e = await shellOf(ece);
    const f = await shellOf(fikret);
    await e.evaluate(() => localStorage.setItem('tavu.pref.defaultSecret', '0'));
    await startChat(e, fikret);
    await send(e, 'büyük dosya geliyor');
    await acceptRequestFrom(f, 'Ece');

    const size = 24 * 1024 * 1024 + 4097;
    const content = Buffer.alloc(size);
    for (let i = 0; i + 4 <= size; i += 4096) content.writeUInt32BE(i, i);
    // Two appends are refused: the upload waits, asks where it stands and carries on by itself.
    await suite.service.call('POST', '/__test/faults', { method: 'PATCH', path: '/v1/media/uploads/*', status: 503, count: 2 });
    // The same bytes made in the page: 24 MiB through the automation channel is slow on a busy machine.
    await e.evaluate((length) => {
      const bytes = new Uint8Array(length);
      const view = new DataView(bytes.buffer);
      for (let i = 0; i + 4 <= length; i += 4096) view.setUint32(i, i);
      const chosen = new DataTransfer();
      chosen.items.add(new File([bytes], 'arsiv.zip', { type: 'application/zip' }));
      const picker = document.querySelector('[data-attach="picker"]');
      picker.files = chosen.files;
      picker.dispatchEvent(new Event('change', { bubbles: true }));
    }, size);
    await e.waitForSelector('[data-attach="sheet"]');
    await e.click('[data-attach="send"]');
    await e.waitForSelector('[data-attach="sheet"]', { state: 'detached', timeout: 60_000 });

    // A cloud reference carries no name: the card says "Belge".
    const card = f.locator('[data-media="file"]', { hasText: 'Belge' }).last();
    await card.waitFor({ timeout: 30_000 });
    const href = await card.getAttribute('href');
    const digest = await f.evaluate(async (url) => {
      const bytes = await (await fetch(url)).arrayBuffer();
      return Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)), (b) => b.toString(16).padStart(2, '0')).join('');
    }, href);
    assert.equal(digest, createHash('sha256').update(content).digest('hex'));
  });

  it('photos dropped onto a chat arrive as an album: one without its location, one edited and turned, one scaled down; the viewer by keyboard', async () => {
    const gul = await suite.service.register('medya_gul', 'Gül');
    const hakan = await suite.service.register('medya_hakan', 'Hakan');
    const g = await shellOf(gul);
    const h = await shellOf(hakan);
    await g.evaluate(() => localStorage.setItem('tavu.pref.defaultSecret', '0'));
    await startChat(g, hakan);
    await send(g, 'üç fotoğraf');
    await acceptRequestFrom(h, 'Gül');

    const photo = await phonePhoto();
    // The photo really carries a location, so the check on the other side can fail.
    assert.ok(locationTags(await exifTags(photo)).some((key) => key.includes('GPS')));
    await dropFiles(g, [
      { name: 'konum.jpg', mimeType: 'image/jpeg', buffer: photo },
      { name: 'ekran.png', mimeType: 'image/png', buffer: await readFile(fixture('small.png')) },
      { name: 'panorama.png', mimeType: 'image/png', buffer: widePng(3000, 10) },
    ]);
    await g.waitForSelector('[data-attach="sheet"]');
    assert.equal(await g.locator('img[data-attach="thumb"]').count(), 3);

    // The second photo is pixelated where pressed and turned a quarter in the editor.
    await g.locator('[data-attach="edit"]').nth(1).click();
    const canvas = g.locator('[data-editor="canvas"][data-ready="true"]');
    await canvas.waitFor();
    await canvas.click();
    await g.click('[data-editor="rotate"]');
    assert.equal(await g.textContent('[data-editor="undo"]'), 'Geri Al (2)');
    await screenshotThemes(g, 'media-image-editor');
    await g.click('[data-editor="apply"]');
    await g.locator('[data-sheet="image-editor"]').waitFor({ state: 'detached' });
    const second = g.locator('[data-attach="file"]').nth(1);
    assert.match(await second.textContent(), /ekran-edited\.jpg/);
    assert.equal(await second.locator('[data-attach="edited"]').textContent(), 'Görsel düzenlendi (EXIF temizlendi)');
    await screenshotThemes(g, 'media-attach-thumbnails');
    await g.click('[data-attach="send"]');
    await g.waitForSelector('[data-attach="sheet"]', { state: 'detached', timeout: 20_000 });

    // Sent together without captions: one album of three.
    const album = h.locator('[data-album="3"]');
    await album.waitFor({ timeout: 20_000 });
    const card = album.locator('[data-message-id]').first();
    const image = card.locator('img[data-media="image"]');
    await image.waitFor({ timeout: 20_000 });
    await h.waitForFunction((element) => element.complete && element.naturalWidth > 0, await image.elementHandle(), { timeout: 15_000 });
    const received = Buffer.from(await h.evaluate(async (url) => Array.from(new Uint8Array(await (await fetch(url)).arrayBuffer())), await image.getAttribute('src')));
    const tags = await exifTags(received);
    assert.deepEqual(locationTags(tags), []);
    assert.equal(tags['EXIF:Orientation'], 6);
    // Shown turned as the phone meant it: 8 wide and 16 high.
    assert.deepEqual(await image.evaluate((element) => [element.naturalWidth, element.naturalHeight]), [8, 16]);
    // The edited photo: a JPEG made from its pixels, turned, without any EXIF.
    const edited = album.locator('img[data-media="image"]').nth(1);
    await h.waitForFunction((element) => element.complete && element.naturalWidth > 0, await edited.elementHandle(), { timeout: 15_000 });
    assert.deepEqual(await edited.evaluate((element) => [element.naturalWidth, element.naturalHeight]), [8, 16]);
    const editedBytes = Buffer.from(await h.evaluate(async (url) => Array.from(new Uint8Array(await (await fetch(url)).arrayBuffer())), await edited.getAttribute('src')));
    const editedTags = await exifTags(editedBytes);
    assert.equal(editedTags['File:FileType'], 'JPEG');
    assert.deepEqual(Object.keys(editedTags).filter((key) => key.startsWith('EXIF:') || locationTags({ [key]: 1 }).length > 0), []);
    // The panorama: scaled so its longer side is 2 560 px, sent as JPEG.
    const wide = album.locator('img[data-media="image"]').nth(2);
    await h.waitForFunction((element) => element.complete && element.naturalWidth > 0, await wide.elementHandle(), { timeout: 15_000 });
    assert.deepEqual(await wide.evaluate((element) => [element.naturalWidth, element.naturalHeight]), [2560, 9]);
    const wideBytes = await h.evaluate(async (url) => Array.from(new Uint8Array(await (await fetch(url)).arrayBuffer()).subarray(0, 3)), await wide.getAttribute('src'));
    assert.deepEqual(wideBytes, [0xff, 0xd8, 0xff]);
    await screenshotThemes(h, 'media-album');

    // The viewer, by keyboard only: open from the photo, step to the next photo, zoom, close.
    const opener = card.locator('[data-media="open"]');
    await opener.focus();
    await h.keyboard.press('Enter');
    const viewer = h.locator('[data-viewer="dialog"]');
    await viewer.waitFor();
    assert.equal(await h.evaluate(() => document.activeElement?.dataset.viewer), 'close');
    assert.equal(await viewer.locator('[data-viewer="count"]').textContent(), '1 / 3');
    await viewer.locator('img[data-viewer="image"]').waitFor();
    await h.keyboard.press('ArrowRight');
    assert.equal(await viewer.locator('[data-viewer="count"]').textContent(), '2 / 3');
    await viewer.locator('img[data-viewer="image"]').waitFor();
    await h.keyboard.press('+');
    assert.match(await viewer.locator('img[data-viewer="image"]').getAttribute('style'), /scale\(1\.5\)/);
    await h.keyboard.press('ArrowLeft');
    assert.equal(await viewer.locator('[data-viewer="count"]').textContent(), '1 / 3');
    await h.waitForFunction(() => document.querySelector('img[data-viewer="image"]')?.complete === true, null, { timeout: 15_000 });
    await screenshotThemes(h, 'media-viewer');
    await h.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached' });
    assert.equal(await h.evaluate(() => document.activeElement?.dataset.media), 'open');

    // The same viewer from the shared-items sheet; closing it leaves the sheet open and focus on its button.
    await h.click('[data-action="chat-menu"]');
    await h.click('[data-menu-item="shared"]');
    const view = h.locator('[data-sheet="shared-items"] [data-action="shared-view"]');
    await view.first().waitFor({ timeout: 15_000 });
    assert.equal(await view.count(), 3);
    await view.first().click();
    await viewer.locator('img[data-viewer="image"]').waitFor();
    assert.equal(await viewer.locator('[data-viewer="count"]').textContent(), '1 / 3');
    await h.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached' });
    assert.equal(await h.evaluate(() => document.activeElement?.dataset.action), 'shared-view');
    await h.locator('[data-sheet="shared-items"]').waitFor();
  });
});
