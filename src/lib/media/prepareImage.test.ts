import { crc32 } from 'node:zlib';
import { describe, expect, it, vi } from 'vitest';
import { readImageInfo } from './imageFile';
import { fitWithin, type ImageCodec, maxPhotoSide, photoWithoutMetadata, prepareImage } from './prepareImage';
import { mediaTexts } from './texts';

const mb = 1_000_000;

/** A JPEG of the given size whose picture data is `bytes` long: enough for its header to be read. */
function jpeg(width: number, height: number, bytes: number): Uint8Array {
  const frame = [0xff, 0xc0, 0, 11, 8, height >> 8, height & 0xff, width >> 8, width & 0xff, 1, 1, 0x11, 0];
  const scan = [0xff, 0xda, 0, 8, 1, 1, 0, 0, 0x3f, 0];
  return Uint8Array.from([0xff, 0xd8, ...frame, ...scan, ...new Uint8Array(bytes), 0xff, 0xd9]);
}

function pngChunk(type: string, data: Uint8Array): Buffer {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), 4 + body.length);
  return out;
}

function png(width: number, height: number, bytes: number): Uint8Array {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), pngChunk('IHDR', header), pngChunk('IDAT', new Uint8Array(bytes)), pngChunk('IEND', new Uint8Array(0))]);
}

const file = (bytes: Uint8Array | string, name: string, type: string) => new File([bytes as BlobPart], name, { type });

/** Stands in for the browser: "draws" the picture at the fitted size and gives a JPEG of `size` bytes. */
function fakeCodec(size: number | null | 'throws') {
  const drawn: { width: number; height: number }[] = [];
  const codec: ImageCodec = {
    toJpeg: vi.fn(async (blob: Blob, maxSide: number, quality: number) => {
      if (size === 'throws') throw new Error('decoder crashed');
      expect(quality).toBe(0.88);
      const info = readImageInfo(new Uint8Array(await blob.arrayBuffer()));
      if (info !== null) drawn.push(fitWithin(info.width, info.height, maxSide));
      return size === null ? null : new Blob([new Uint8Array(size)], { type: 'image/jpeg' });
    }),
  };
  return { codec, drawn };
}

describe('prepareImage', () => {
  it.each<[string, File, number | null | 'throws', 'original' | string, { width: number; height: number }[]]>([
    ['a 3 000 × 2 000 JPEG of 1 MB is scaled down', file(jpeg(3000, 2000, mb), 'deniz.jpeg', 'image/jpeg'), 400_000, 'deniz.jpg', [{ width: 2560, height: 1707 }]],
    ['a 1 000 × 1 000 JPEG of 1 MB goes as it is', file(jpeg(1000, 1000, mb), 'deniz.jpg', 'image/jpeg'), 1, 'original', []],
    ['a 1 000 × 1 000 PNG of 1.5 MB becomes JPEG', file(png(1000, 1000, 1.5 * mb), 'ekran.png', 'image/png'), 300_000, 'ekran.jpg', [{ width: 1000, height: 1000 }]],
    ['a large PNG becomes JPEG even when the JPEG is larger', file(png(1000, 1000, 1.5 * mb), 'ekran.png', 'image/png'), 2 * mb, 'ekran.jpg', [{ width: 1000, height: 1000 }]],
    ['a heavy JPEG is kept when its JPEG is no smaller', file(jpeg(2000, 1000, 3 * mb), 'a.jpg', 'image/jpeg'), 3 * mb + 100, 'original', [{ width: 2000, height: 1000 }]],
    ['a wide JPEG is scaled even when the JPEG is larger', file(jpeg(4000, 100, 3 * mb), 'a.jpg', 'image/jpeg'), 4 * mb, 'a.jpg', [{ width: 2560, height: 64 }]],
    ['a picture the browser cannot encode goes as it is', file(png(1000, 1000, 1.5 * mb), 'ekran.png', 'image/png'), null, 'original', [{ width: 1000, height: 1000 }]],
    ['a failing decoder sends the original', file(jpeg(3000, 2000, 10), 'a.jpg', 'image/jpeg'), 'throws', 'original', []],
    ['a HEIC photo is always re-encoded', file('heic bytes', 'IMG_1.HEIC', ''), 100, 'IMG_1.jpg', []],
    ['a picture named only by its extension becomes photo.jpg', file(png(3000, 10, 10), '.png', 'image/png'), 100, 'photo.jpg', [{ width: 2560, height: 9 }]],
    ['a document is not touched', file('%PDF-1.7', 'rapor.pdf', 'application/pdf'), 100, 'original', []],
  ])('%s', async (_name, input, jpegSize, expected, drawn) => {
    const fake = fakeCodec(jpegSize);
    const output = await prepareImage(input, fake.codec);
    if (expected === 'original') expect(output).toBe(input);
    else expect([output.name, output.type, output.size]).toEqual([expected, 'image/jpeg', jpegSize]);
    expect(fake.drawn).toEqual(drawn);
  });

  it('sanitises a GIF and names it animation.gif', async () => {
    const withComment = Uint8Array.from([...new TextEncoder().encode('GIF89a'), 1, 0, 1, 0, 0, 0, 0, 0x21, 0xfe, 1, 65, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 1, 0, 0, 0x3b]);
    const output = await prepareImage(file(withComment, 'komik.gif', 'image/gif'), fakeCodec(1).codec);
    expect([output.name, output.type, output.size]).toEqual(['animation.gif', 'image/gif', withComment.length - 5]);
  });

  it('refuses a GIF above 10 MiB', async () => {
    await expect(prepareImage(file(new Uint8Array(10 * 1024 * 1024 + 1), 'b.gif', 'image/gif'), fakeCodec(1).codec)).rejects.toThrow(mediaTexts.gifTooLarge);
  });

  it.each([
    [3000, 2000, 2560, 1707],
    [2000, 3000, 1707, 2560],
    [800, 600, 800, 600],
    [10_000, 1, 2560, 1],
  ])('fits %i × %i within the photo limit as %i × %i', (width, height, fittedWidth, fittedHeight) => {
    expect(fitWithin(width, height, maxPhotoSide)).toEqual({ width: fittedWidth, height: fittedHeight });
  });
});

describe('photoWithoutMetadata', () => {
  const withComment = (bytes: Uint8Array) => Uint8Array.from([...bytes.subarray(0, 2), 0xff, 0xfe, 0, 7, ...new TextEncoder().encode('konum'), ...bytes.subarray(2)]);

  it('cleans a JPEG without re-encoding it', async () => {
    const picture = jpeg(10, 10, 20);
    const fake = fakeCodec(1);
    const output = await photoWithoutMetadata(file(withComment(picture), 'a.jpg', 'image/jpeg'), fake.codec);
    expect([output.name, output.type, new Uint8Array(await output.arrayBuffer())]).toEqual(['a.jpg', 'image/jpeg', picture]);
    expect(fake.codec.toJpeg).not.toHaveBeenCalled();
  });

  it.each<[string, File, number | null, string | Error]>([
    ['re-encodes a picture it cannot clean', file('avif bytes', 'kedi.avif', 'image/avif'), 50, 'kedi.jpg'],
    ['refuses a picture it can neither clean nor re-encode', file('bmp bytes', 'kedi.bmp', 'image/bmp'), null, new Error(mediaTexts.imageNotCleaned)],
    ['refuses a broken JPEG', file(jpeg(10, 10, 20).subarray(0, 20), 'a.jpg', 'image/jpeg'), 50, new Error(mediaTexts.imageBroken)],
    ['leaves a document alone', file('text', 'notlar.txt', 'text/plain'), null, 'notlar.txt'],
  ])('%s', async (_name, input, jpegSize, expected) => {
    const result = photoWithoutMetadata(input, fakeCodec(jpegSize).codec);
    if (expected instanceof Error) await expect(result).rejects.toThrow(expected.message);
    else expect((await result).name).toBe(expected);
  });
});
