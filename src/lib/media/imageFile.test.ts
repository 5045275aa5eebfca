import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { readImageInfo, withoutMetadata } from './imageFile';
import { mediaTexts } from './texts';

const fixtures = join(__dirname, 'fixtures');
// Each exiftool run starts Perl afresh: on a busy machine a few of them take seconds.
const exiftoolTimeout = 30_000;
const work = mkdtempSync(join(tmpdir(), 'tavu-image-'));
afterAll(() => rmSync(work, { recursive: true, force: true }));

const fixture = (name: string) => new Uint8Array(readFileSync(join(fixtures, name)));

/** Every tag exiftool finds, as "Group:Tag" → value (numbers unformatted). */
function tags(path: string): Record<string, unknown> {
  return (JSON.parse(execFileSync('exiftool', ['-j', '-G', '-n', path], { encoding: 'utf8', timeout: exiftoolTimeout })) as Record<string, unknown>[])[0]!;
}

const privateTag = /^(EXIF:GPS|GPS:|XMP|IPTC|.*:Comment$|EXIF:(Make|Model|Software|Artist|DateTime))/;
const privateTags = (found: Record<string, unknown>) => Object.keys(found).filter((key) => privateTag.test(key));

const profile = join(work, 'profile.icc');
writeFileSync(profile, execFileSync('exiftool', ['-icc_profile', '-b', join(fixtures, 'small.jpg')], { timeout: exiftoolTimeout }));

/** The copy of a fixture that a phone would send: location, XMP, IPTC, a comment, turned on its side, a colour profile. */
function withEverything(name: string): string {
  const path = join(work, `tagged-${name}`);
  copyFileSync(join(fixtures, name), path);
  const tags = ['-GPSLatitude=41.0082', '-GPSLatitudeRef=N', '-GPSLongitude=28.9784', '-GPSLongitudeRef=E', '-Make=Telefon', '-XMP-dc:Creator=Ayşe', '-IPTC:Keywords=gizli', '-Comment=yorum', '-Orientation#=6'];
  execFileSync('exiftool', ['-q', '-q', '-overwrite_original', ...tags, `-ICC_Profile<=${profile}`, path], { timeout: exiftoolTimeout });
  return path;
}

/** The bytes that hold the picture itself, which cleaning must copy unchanged. */
function pictureData(bytes: Uint8Array, format: string): Uint8Array {
  const text = Buffer.from(bytes).toString('latin1');
  if (format === 'jpg') return bytes.subarray(text.lastIndexOf('\xff\xda'));
  const marker = format === 'png' ? 'IDAT' : 'VP8 ';
  const at = text.indexOf(marker);
  const length = format === 'png' ? Buffer.from(bytes).readUInt32BE(at - 4) + 12 : Buffer.from(bytes).readUInt32LE(at + 4) + 8;
  return bytes.subarray(format === 'png' ? at - 4 : at, (format === 'png' ? at - 4 : at) + length);
}

const contains = (haystack: Uint8Array, needle: Uint8Array) => Buffer.from(haystack).indexOf(Buffer.from(needle)) >= 0;

describe('withoutMetadata', { timeout: exiftoolTimeout }, () => {
  it.each(['jpg', 'png', 'webp'])('keeps only the picture, its orientation and its colour profile (%s)', (format) => {
    const tagged = withEverything(`small.${format}`);
    const before = tags(tagged);
    // The fixture really carries what must go, so the check below can fail.
    expect(privateTags(before).some((key) => key.includes('GPS'))).toBe(true);
    expect(privateTags(before).some((key) => key.startsWith('XMP'))).toBe(true);

    const input = new Uint8Array(readFileSync(tagged));
    const cleanedPath = join(work, `clean.${format}`);
    writeFileSync(cleanedPath, withoutMetadata(input));
    const after = tags(cleanedPath);

    expect(privateTags(after)).toEqual([]);
    expect(after['EXIF:Orientation']).toBe(6);
    expect(Object.keys(after).filter((key) => key.startsWith('ICC_Profile:')).length).toBeGreaterThan(0);
    expect(after['Composite:ImageSize']).toBe('16 8');
    expect(after['ExifTool:Warning']).toBeUndefined();
    expect(contains(readFileSync(cleanedPath), pictureData(input, format))).toBe(true);
  });

  it.each(['jpg', 'png', 'webp'])('leaves a clean %s as it is', (format) => {
    const input = fixture(`small.${format}`);
    const cleaned = withoutMetadata(input);
    expect(withoutMetadata(cleaned)).toEqual(cleaned);
    expect(contains(cleaned, pictureData(input, format))).toBe(true);
  });

  const jpeg = fixture('small.jpg');
  const png = fixture('small.png');
  const webp = fixture('small.webp');
  const flipped = (bytes: Uint8Array, at: number) => bytes.map((b, i) => (i === at ? b ^ 0xff : b));
  const withRiffSize = (bytes: Uint8Array, size: number) => {
    const copy = bytes.slice();
    new DataView(copy.buffer).setUint32(4, size, true);
    return copy;
  };

  it.each<[string, Uint8Array]>([
    ['an empty file', new Uint8Array(0)],
    ['a text file', new TextEncoder().encode('not a picture at all')],
    ['a JPEG cut in its header', jpeg.subarray(0, 30)],
    ['a JPEG cut in its picture data', jpeg.subarray(0, jpeg.length - 40)],
    ['a JPEG without its end marker', jpeg.subarray(0, jpeg.length - 2)],
    ['a JPEG segment running past the end', Uint8Array.of(0xff, 0xd8, 0xff, 0xe1, 0x7f, 0xff, 0, 0)],
    ['a PNG with a wrong checksum', flipped(png, png.length - 20)],
    ['a PNG cut short', png.subarray(0, png.length - 12)],
    ['a PNG that does not start with its header chunk', Uint8Array.of(...png.subarray(0, 8), ...png.subarray(8 + 25))],
    ['a WebP whose size runs past the end', withRiffSize(webp, webp.length + 100)],
    ['a WebP with no picture chunk first', Uint8Array.of(...new TextEncoder().encode('RIFF'), 12, 0, 0, 0, ...new TextEncoder().encode('WEBPXMP '), 0, 0, 0, 0)],
  ])('refuses %s', (_name, bytes) => {
    expect(() => withoutMetadata(bytes)).toThrow(mediaTexts.imageBroken);
  });

  it('drops metadata chunks from a WebP of the simple format too', () => {
    // The lossy picture chunk alone, then an EXIF chunk that a careless writer appended.
    const text = Buffer.from(webp).toString('latin1');
    const at = text.indexOf('VP8 ');
    const picture = webp.subarray(at, at + 8 + Buffer.from(webp).readUInt32LE(at + 4));
    const riff = (...chunks: Uint8Array[]) => {
      const body = Buffer.concat([Buffer.from('WEBP'), ...chunks]);
      const head = Buffer.from('RIFF\0\0\0\0');
      head.writeUInt32LE(body.length, 4);
      return new Uint8Array(Buffer.concat([head, body]));
    };
    const exif = Buffer.concat([Buffer.from('EXIF'), Buffer.from([4, 0, 0, 0]), Buffer.from('GPS!')]);
    expect(withoutMetadata(riff(picture, exif))).toEqual(riff(picture));
  });

  const segment = (marker: number, text: string) => {
    const payload = new TextEncoder().encode(text);
    return Uint8Array.of(0xff, marker, (payload.length + 2) >> 8, (payload.length + 2) & 0xff, ...payload);
  };
  it.each<[string, Uint8Array]>([
    ['a JFIF extension thumbnail', segment(0xe0, 'JFXX\0\x10thumb')],
    ['a comment', segment(0xfe, 'Konum: Kadıköy')],
    ['an IPTC block', segment(0xed, 'Photoshop 3.0\0 8BIM')],
    ['a multi-picture index', segment(0xe2, 'MPF\0 index')],
    ['an XMP packet', segment(0xe1, 'http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>')],
  ])('drops %s from a JPEG', (_name, extra) => {
    expect(withoutMetadata(Uint8Array.of(...jpeg.subarray(0, 2), ...extra, ...jpeg.subarray(2)))).toEqual(withoutMetadata(jpeg));
  });

  it('drops what follows the end of a JPEG', () => {
    const trailer = new TextEncoder().encode('trailing data');
    expect(withoutMetadata(Uint8Array.of(...jpeg, ...trailer))).toEqual(withoutMetadata(jpeg));
  });
});

describe('readImageInfo', { timeout: exiftoolTimeout }, () => {
  it.each<[string, string | Uint8Array, object | null]>([
    ['a JPEG', 'small.jpg', { format: 'jpeg', width: 16, height: 8 }],
    ['a PNG', 'small.png', { format: 'png', width: 16, height: 8 }],
    ['a lossy WebP', 'small.webp', { format: 'webp', width: 16, height: 8 }],
    ['a turned JPEG, sides swapped', 'turned-small.jpg', { format: 'jpeg', width: 8, height: 16 }],
    ['a turned PNG, sides swapped', 'turned-small.png', { format: 'png', width: 8, height: 16 }],
    ['a turned WebP, sides swapped', 'turned-small.webp', { format: 'webp', width: 8, height: 16 }],
    ['a GIF', Uint8Array.of(...new TextEncoder().encode('GIF89a'), 0x00, 0x04, 0x58, 0x02, 0, 0, 0), { format: 'gif', width: 1024, height: 600 }],
    ['an unknown format', new TextEncoder().encode('BM not read here'), null],
  ])('%s', (_name, source, expected) => {
    const path = (name: string) => (name.startsWith('turned-') ? withEverything(name.slice('turned-'.length)) : join(fixtures, name));
    const bytes = typeof source === 'string' ? new Uint8Array(readFileSync(path(source))) : source;
    expect(readImageInfo(bytes)).toEqual(expected);
  });
});
