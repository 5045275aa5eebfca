import { ApiError } from '../api/errors';
import { concatBytes } from '../crypto/bytes';
import { mediaTexts } from './texts';

/**
 * Reading and cleaning image files at the container level: JPEG segments, PNG chunks and WebP
 * chunks are walked strictly and copied as they are, so cleaning never re-encodes a picture.
 */

export type ImageFormat = 'jpeg' | 'png' | 'webp' | 'gif';

/** An image's format and its displayed size (orientation applied). */
export interface ImageInfo {
  format: ImageFormat;
  width: number;
  height: number;
}

function broken(): never {
  throw new ApiError(0, mediaTexts.imageBroken);
}

const ascii = (bytes: Uint8Array, start: number, length: number) => String.fromCharCode(...bytes.subarray(start, start + length));
const be16 = (b: Uint8Array, i: number) => (b[i]! << 8) | b[i + 1]!;
const be32 = (b: Uint8Array, i: number) => ((b[i]! << 24) | (b[i + 1]! << 16) | (b[i + 2]! << 8) | b[i + 3]!) >>> 0;
const le16 = (b: Uint8Array, i: number) => b[i]! | (b[i + 1]! << 8);
const le24 = (b: Uint8Array, i: number) => b[i]! | (b[i + 1]! << 8) | (b[i + 2]! << 16);
const le32 = (b: Uint8Array, i: number) => (le24(b, i) | (b[i + 3]! << 24)) >>> 0;

export function formatOf(bytes: Uint8Array): ImageFormat | null {
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'jpeg';
  if (bytes.length >= 8 && ascii(bytes, 0, 8) === '\x89PNG\r\n\x1a\n') return 'png';
  if (bytes.length >= 12 && ascii(bytes, 0, 4) === 'RIFF' && ascii(bytes, 8, 4) === 'WEBP') return 'webp';
  if (bytes.length >= 6 && (ascii(bytes, 0, 6) === 'GIF87a' || ascii(bytes, 0, 6) === 'GIF89a')) return 'gif';
  return null;
}

// --- EXIF: only the orientation survives ---

const exifHeader = 'Exif\0\0';

/** The orientation (1 to 8) of IFD0 of a TIFF block, or null when it has none or cannot be read. */
function tiffOrientation(tiff: Uint8Array): number | null {
  if (tiff.length < 8) return null;
  const order = ascii(tiff, 0, 2);
  if (order !== 'II' && order !== 'MM') return null;
  const u16 = order === 'II' ? le16 : be16;
  const u32 = order === 'II' ? le32 : be32;
  if (u16(tiff, 2) !== 42) return null;
  const ifd = u32(tiff, 4);
  if (ifd + 2 > tiff.length) return null;
  const count = u16(tiff, ifd);
  for (let k = 0; k < count; k++) {
    const entry = ifd + 2 + 12 * k;
    if (entry + 12 > tiff.length) return null;
    if (u16(tiff, entry) === 0x0112 && u16(tiff, entry + 2) === 3 && u32(tiff, entry + 4) === 1) {
      const value = u16(tiff, entry + 8);
      return value >= 1 && value <= 8 ? value : null;
    }
  }
  return null;
}

/** A TIFF block holding nothing but the orientation. */
function orientationTiff(orientation: number): Uint8Array {
  // Big-endian header, IFD0 at 8 with one SHORT entry (tag 0x0112), no next IFD.
  return Uint8Array.of(0x4d, 0x4d, 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0);
}

function withoutExifHeader(data: Uint8Array): Uint8Array {
  return data.length >= 6 && ascii(data, 0, 6) === exifHeader ? data.subarray(6) : data;
}

function swapsSides(orientation: number | null): boolean {
  return orientation !== null && orientation >= 5;
}

// --- JPEG ---

interface JpegSegment {
  marker: number;
  /** The whole segment from its 0xFF, including what follows a start of scan up to the next marker. */
  bytes: Uint8Array;
  payload: Uint8Array;
}

const standalone = (marker: number) => marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7);

/** The segments of a JPEG up to and including its end marker; anything after that is not part of the picture. */
function jpegSegments(b: Uint8Array): JpegSegment[] {
  if (formatOf(b) !== 'jpeg') broken();
  const segments: JpegSegment[] = [];
  let i = 2;
  for (;;) {
    if (i >= b.length || b[i] !== 0xff) broken();
    const start = i;
    while (b[i] === 0xff) i++;
    if (i >= b.length) broken();
    const marker = b[i++]!;
    if (marker === 0xd9) {
      segments.push({ marker, bytes: Uint8Array.of(0xff, 0xd9), payload: new Uint8Array(0) });
      return segments;
    }
    if (standalone(marker)) {
      segments.push({ marker, bytes: Uint8Array.of(0xff, marker), payload: new Uint8Array(0) });
      continue;
    }
    if (marker === 0x00 || marker === 0xd8) broken();
    if (i + 2 > b.length) broken();
    const length = be16(b, i);
    if (length < 2 || i + length > b.length) broken();
    const payload = b.subarray(i + 2, i + length);
    i += length;
    if (marker === 0xda) {
      // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
      while (i < b.length && !(b[i] === 0xff && b[i + 1] !== 0x00 && b[i + 1] !== 0xff && !(b[i + 1]! >= 0xd0 && b[i + 1]! <= 0xd7))) i++;
      if (i >= b.length) broken();
    }
    segments.push({ marker, bytes: b.subarray(start, i), payload });
  }
}

const isFrameHeader = (m: number) => m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc;
const isTable = (m: number) => m === 0xc4 || m === 0xcc || (m >= 0xdb && m <= 0xdf);
const startsWith = (payload: Uint8Array, text: string) => payload.length >= text.length && ascii(payload, 0, text.length) === text;

function jpegOrientation(segments: readonly JpegSegment[]): number | null {
  const exif = segments.find((s) => s.marker === 0xe1 && startsWith(s.payload, exifHeader));
  return exif === undefined ? null : tiffOrientation(exif.payload.subarray(6));
}

function jpegSegment(marker: number, payload: Uint8Array): Uint8Array {
  return concatBytes(Uint8Array.of(0xff, marker, (payload.length + 2) >> 8, (payload.length + 2) & 0xff), payload);
}

/** What a cleaned JPEG keeps of a segment: itself, an orientation-only replacement, or nothing. */
function keptJpegSegment(segment: JpegSegment, orientation: number | null): Uint8Array | null {
  const { marker, payload } = segment;
  // JFIF's header stays; its extension segments carry thumbnails, which go with the rest.
  if (marker === 0xe0) return startsWith(payload, 'JFIF\0') ? segment.bytes : null;
  if (marker === 0xe1) {
    if (!startsWith(payload, exifHeader) || orientation === null) return null;
    return jpegSegment(0xe1, concatBytes(new TextEncoder().encode(exifHeader), orientationTiff(orientation)));
  }
  if (marker === 0xe2) return startsWith(payload, 'ICC_PROFILE\0') ? segment.bytes : null;
  // The colour transform flag that CMYK and YCCK pictures need to decode right.
  if (marker === 0xee) return startsWith(payload, 'Adobe') ? segment.bytes : null;
  if ((marker >= 0xe3 && marker <= 0xef) || marker === 0xfe) return null;
  if (isFrameHeader(marker) || isTable(marker) || marker === 0xda || marker === 0xd9 || standalone(marker)) return segment.bytes;
  broken();
}

function cleanJpeg(bytes: Uint8Array): Uint8Array {
  const segments = jpegSegments(bytes);
  const orientation = jpegOrientation(segments);
  let exifKept = false;
  const parts: Uint8Array[] = [Uint8Array.of(0xff, 0xd8)];
  for (const segment of segments) {
    if (segment.marker === 0xe1 && startsWith(segment.payload, exifHeader)) {
      if (exifKept) continue;
      exifKept = true;
    }
    const kept = keptJpegSegment(segment, orientation);
    if (kept !== null) parts.push(kept);
  }
  return concatBytes(...parts);
}

function jpegInfo(bytes: Uint8Array): ImageInfo {
  const segments = jpegSegments(bytes);
  const frame = segments.find((s) => isFrameHeader(s.marker));
  if (frame === undefined || frame.payload.length < 5) broken();
  const height = be16(frame.payload, 1);
  const width = be16(frame.payload, 3);
  return oriented('jpeg', width, height, jpegOrientation(segments));
}

function oriented(format: ImageFormat, width: number, height: number, orientation: number | null): ImageInfo {
  return swapsSides(orientation) ? { format, width: height, height: width } : { format, width, height };
}

// --- PNG ---

interface PngChunk {
  type: string;
  bytes: Uint8Array;
  data: Uint8Array;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** The chunks of a PNG up to and including IEND, each checked against its CRC. */
function pngChunks(b: Uint8Array): PngChunk[] {
  if (formatOf(b) !== 'png') broken();
  const chunks: PngChunk[] = [];
  let i = 8;
  for (;;) {
    if (i + 12 > b.length) broken();
    const length = be32(b, i);
    const type = ascii(b, i + 4, 4);
    if (length > 0x7fffffff || i + 12 + length > b.length || !/^[A-Za-z]{4}$/.test(type)) broken();
    if (crc32(b.subarray(i + 4, i + 8 + length)) !== be32(b, i + 8 + length)) broken();
    if (chunks.length === 0 && type !== 'IHDR') broken();
    chunks.push({ type, bytes: b.subarray(i, i + 12 + length), data: b.subarray(i + 8, i + 8 + length) });
    i += 12 + length;
    if (type === 'IEND') return chunks;
  }
}

function pngChunk(type: string, data: Uint8Array): Uint8Array {
  const body = concatBytes(new TextEncoder().encode(type), data);
  const out = new Uint8Array(body.length + 8);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  out.set(body, 4);
  view.setUint32(4 + body.length, crc32(body));
  return out;
}

/** Chunks that describe the picture itself: copied unchanged. Text, time and anything unknown go. */
const pngPictureChunks = new Set(['IHDR', 'PLTE', 'IDAT', 'IEND', 'tRNS', 'cHRM', 'gAMA', 'iCCP', 'sBIT', 'sRGB', 'cICP', 'mDCv', 'cLLi', 'bKGD', 'hIST', 'pHYs', 'sPLT', 'acTL', 'fcTL', 'fdAT']);
const isCritical = (type: string) => type[0]! >= 'A' && type[0]! <= 'Z';

function pngOrientation(chunks: readonly PngChunk[]): number | null {
  const exif = chunks.find((c) => c.type === 'eXIf');
  return exif === undefined ? null : tiffOrientation(withoutExifHeader(exif.data));
}

function cleanPng(bytes: Uint8Array): Uint8Array {
  const chunks = pngChunks(bytes);
  const orientation = pngOrientation(chunks);
  const parts: Uint8Array[] = [bytes.subarray(0, 8)];
  let exifKept = false;
  for (const chunk of chunks) {
    if (pngPictureChunks.has(chunk.type)) parts.push(chunk.bytes);
    else if (chunk.type === 'eXIf') {
      if (orientation !== null && !exifKept) parts.push(pngChunk('eXIf', orientationTiff(orientation)));
      exifKept = true;
    } else if (isCritical(chunk.type)) broken();
  }
  return concatBytes(...parts);
}

function pngInfo(bytes: Uint8Array): ImageInfo {
  const chunks = pngChunks(bytes);
  const header = chunks[0]!.data;
  if (header.length !== 13) broken();
  return oriented('png', be32(header, 0), be32(header, 4), pngOrientation(chunks));
}

// --- WebP ---

interface WebpChunk {
  type: string;
  data: Uint8Array;
  /** The chunk with its header and padding. */
  bytes: Uint8Array;
}

function webpChunks(b: Uint8Array): WebpChunk[] {
  if (formatOf(b) !== 'webp') broken();
  const end = 8 + le32(b, 4);
  if (end > b.length || end < 12) broken();
  const chunks: WebpChunk[] = [];
  let i = 12;
  while (i < end) {
    if (i + 8 > end) broken();
    const type = ascii(b, i, 4);
    const size = le32(b, i + 4);
    const padded = size + (size & 1);
    if (i + 8 + size > end) broken();
    chunks.push({ type, data: b.subarray(i + 8, i + 8 + size), bytes: b.subarray(i, Math.min(end, i + 8 + padded)) });
    i += 8 + padded;
  }
  const first = chunks[0]?.type;
  if (first !== 'VP8 ' && first !== 'VP8L' && first !== 'VP8X') broken();
  return chunks;
}

function webpChunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(8 + data.length + (data.length & 1));
  out.set(new TextEncoder().encode(type), 0);
  new DataView(out.buffer).setUint32(4, data.length, true);
  out.set(data, 8);
  return out;
}

const webpPictureChunks = new Set(['VP8 ', 'VP8L', 'VP8X', 'ICCP', 'ANIM', 'ANMF', 'ALPH']);
const vp8xExifFlag = 0x08;
const vp8xXmpFlag = 0x04;

function webpOrientation(chunks: readonly WebpChunk[]): number | null {
  const exif = chunks.find((c) => c.type === 'EXIF');
  return exif === undefined ? null : tiffOrientation(withoutExifHeader(exif.data));
}

function cleanWebp(bytes: Uint8Array): Uint8Array {
  const chunks = webpChunks(bytes);
  if (chunks[0]!.type !== 'VP8X') return riff(chunks.filter((c) => webpPictureChunks.has(c.type)).map((c) => c.bytes));
  const orientation = webpOrientation(chunks);
  const parts: Uint8Array[] = [];
  for (const chunk of chunks) {
    if (chunk.type === 'VP8X') {
      if (chunk.data.length < 10) broken();
      const data = chunk.data.slice();
      data[0] = (data[0]! & ~(vp8xExifFlag | vp8xXmpFlag)) | (orientation !== null ? vp8xExifFlag : 0);
      parts.push(webpChunk('VP8X', data));
    } else if (webpPictureChunks.has(chunk.type)) parts.push(chunk.bytes);
  }
  if (orientation !== null) parts.push(webpChunk('EXIF', orientationTiff(orientation)));
  return riff(parts);
}

function riff(parts: readonly Uint8Array[]): Uint8Array {
  const body = concatBytes(...parts);
  const out = new Uint8Array(12 + body.length);
  out.set(new TextEncoder().encode('RIFF'), 0);
  new DataView(out.buffer).setUint32(4, 4 + body.length, true);
  out.set(new TextEncoder().encode('WEBP'), 8);
  out.set(body, 12);
  return out;
}

function webpInfo(bytes: Uint8Array): ImageInfo {
  const chunks = webpChunks(bytes);
  const first = chunks[0]!;
  const d = first.data;
  if (first.type === 'VP8X') {
    if (d.length < 10) broken();
    return oriented('webp', le24(d, 4) + 1, le24(d, 7) + 1, webpOrientation(chunks));
  }
  if (first.type === 'VP8L') {
    if (d.length < 5 || d[0] !== 0x2f) broken();
    const bits = le32(d, 1);
    return { format: 'webp', width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  if (d.length < 10 || d[3] !== 0x9d || d[4] !== 0x01 || d[5] !== 0x2a) broken();
  return { format: 'webp', width: le16(d, 6) & 0x3fff, height: le16(d, 8) & 0x3fff };
}

// --- Entry points ---

/** The format and displayed size of a JPEG, PNG, WebP or GIF; null for other formats. Throws on a broken file. */
export function readImageInfo(bytes: Uint8Array): ImageInfo | null {
  switch (formatOf(bytes)) {
    case 'jpeg':
      return jpegInfo(bytes);
    case 'png':
      return pngInfo(bytes);
    case 'webp':
      return webpInfo(bytes);
    case 'gif':
      if (bytes.length < 10) broken();
      return { format: 'gif', width: le16(bytes, 6), height: le16(bytes, 8) };
    default:
      return null;
  }
}

/**
 * A JPEG, PNG or WebP without EXIF (but its orientation), XMP, IPTC, comments or text, its colour
 * profile and picture data copied byte for byte. Other formats are refused; so is a broken file.
 */
export function withoutMetadata(bytes: Uint8Array): Uint8Array {
  switch (formatOf(bytes)) {
    case 'jpeg':
      return cleanJpeg(bytes);
    case 'png':
      return cleanPng(bytes);
    case 'webp':
      return cleanWebp(bytes);
    default:
      broken();
  }
}
