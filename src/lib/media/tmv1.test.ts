import { chacha20poly1305 } from '@noble/ciphers/chacha.js';
import { describe, expect, it } from 'vitest';
import { mediaTexts } from './texts';
import {
  blobSource,
  chunkNonce,
  MediaCryptoError,
  openWindow,
  plainChunkBytes,
  sealedChunkBytes,
  sealedSize,
  sealedSource,
  StreamOpener,
  windowChunks,
  type ByteSource,
} from './tmv1';

// A seeded generator, so a failing split can be replayed.
function generator(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function bytesOf(length: number, seed = 7): Uint8Array {
  const next = generator(seed);
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i += 1) bytes[i] = Math.floor(next() * 256);
  return bytes;
}

const key = bytesOf(32, 1);

function memorySource(bytes: Uint8Array): ByteSource {
  return { size: bytes.length, read: async (offset, length) => bytes.slice(offset, offset + length) };
}

async function seal(plain: Uint8Array, withKey = key): Promise<Uint8Array> {
  const source = sealedSource(memorySource(plain), withKey);
  return source.read(0, source.size);
}

async function openStreamed(sealed: Uint8Array, pieces: number[], withKey = key, expected: number | null = null): Promise<Uint8Array> {
  const opener = new StreamOpener(withKey, undefined, expected);
  const parts: Uint8Array[] = [];
  let at = 0;
  for (const length of pieces) {
    parts.push(...(await opener.push(sealed.slice(at, at + length))));
    at += length;
  }
  parts.push(...(await opener.push(sealed.slice(at))));
  parts.push(await opener.finish());
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let filled = 0;
  for (const part of parts) {
    out.set(part, filled);
    filled += part.length;
  }
  return out;
}

// Element-wise matchers crawl on megabytes: compare lengths and the first differing index.
function expectSame(actual: Uint8Array, expected: Uint8Array): void {
  expect(actual.length).toBe(expected.length);
  expect(actual.findIndex((byte, i) => byte !== expected[i])).toBe(-1);
}

function joined(...parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

describe('tmv1 layout', () => {
  it.each([
    [0, 1, 16],
    [1, 1, 17],
    [65_535, 1, 65_551],
    [65_536, 1, 65_552],
    [65_537, 2, 65_552 + 17],
    [3 * 65_536 + 5, 4, 3 * 65_552 + 21],
  ])('%i plaintext bytes seal to %i chunks, %i bytes, the last one flagged', async (size, chunks, total) => {
    const plain = bytesOf(size);
    const sealed = await seal(plain);
    expect(sealed.length).toBe(total);
    expect(sealedSize(size)).toBe(total);
    // Each chunk opens on its own with the nonce the layout gives it.
    for (let i = 0; i < chunks; i += 1) {
      const part = sealed.subarray(i * sealedChunkBytes, Math.min(sealed.length, (i + 1) * sealedChunkBytes));
      const opened = chacha20poly1305(key, chunkNonce(i, i === chunks - 1)).decrypt(part);
      expectSame(opened, plain.subarray(i * plainChunkBytes, Math.min(size, (i + 1) * plainChunkBytes)));
    }
  });

  it('numbers nonces big-endian after seven zero bytes and the last-chunk flag', () => {
    expect(Array.from(chunkNonce(0x01020304, true))).toEqual([0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4]);
    expect(Array.from(chunkNonce(5, false))).toEqual([0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5]);
  });
});

describe('tmv1 streaming', () => {
  it.each([1, 2, 3, 4, 5])('opens the same bytes as a whole at random splits (seed %i)', async (seed) => {
    const next = generator(seed);
    const plain = bytesOf(Math.floor(next() * 4 * plainChunkBytes), seed);
    const sealed = await seal(plain);
    const pieces = Array.from({ length: 12 }, () => Math.floor(next() * 90_000));
    const streamed = await openStreamed(sealed, pieces);
    expectSame(streamed, openWindow(key, 0, sealed, true));
    expectSame(streamed, plain);
  });

  it('seals across windows as one object, read at any offset', async () => {
    const plain = bytesOf(windowChunks * plainChunkBytes + 70_000, 4);
    const whole = await seal(plain);
    expect(whole.length).toBe(sealedSize(plain.length));
    expectSame(openWindow(key, 0, whole, true), plain);
    const source = sealedSource(blobSource(new Blob([plain as BlobPart])), key);
    const boundary = windowChunks * sealedChunkBytes;
    const next = generator(3);
    const reads = [[boundary - 100, 300], ...Array.from({ length: 3 }, () => [Math.floor(next() * whole.length), Math.floor(next() * 3 * sealedChunkBytes)])];
    for (const [offset, length] of reads as [number, number][]) {
      expectSame(await source.read(offset, length), whole.slice(offset, offset + length));
    }
  }, 60_000);

  it('resumes after a broken stream from the last verified chunk', async () => {
    const plain = bytesOf(5 * plainChunkBytes + 99, 11);
    const sealed = await seal(plain);
    const opener = new StreamOpener(key, undefined, plain.length);
    const first = await opener.push(sealed.slice(0, 2 * sealedChunkBytes + 500));
    const resumeAt = opener.dropPartial();
    expect(resumeAt).toBe(2 * sealedChunkBytes);
    const rest = await opener.push(sealed.slice(resumeAt));
    expectSame(joined(...first, ...rest, await opener.finish()), plain);
  });
});

describe('tmv1 refuses altered objects', () => {
  const plain = bytesOf(3 * plainChunkBytes + 40, 5);
  const chunkAt = (sealed: Uint8Array, i: number) => sealed.slice(i * sealedChunkBytes, (i + 1) * sealedChunkBytes);
  const cases: [string, (sealed: Uint8Array) => Uint8Array, string][] = [
    ['a flipped byte in the first chunk', (s) => s.map((b, i) => (i === 10 ? b ^ 1 : b)), mediaTexts.encryptedUnverified],
    ['a flipped tag byte of the last chunk', (s) => s.map((b, i) => (i === s.length - 1 ? b ^ 0x80 : b)), mediaTexts.encryptedUnverified],
    ['a chunk dropped', (s) => joined(chunkAt(s, 0), s.slice(2 * sealedChunkBytes)), mediaTexts.encryptedUnverified],
    ['two chunks swapped', (s) => joined(chunkAt(s, 1), chunkAt(s, 0), s.slice(2 * sealedChunkBytes)), mediaTexts.encryptedUnverified],
    ['a chunk repeated', (s) => joined(chunkAt(s, 0), s), mediaTexts.encryptedUnverified],
    ['the last chunk cut off', (s) => s.slice(0, 3 * sealedChunkBytes), mediaTexts.encryptedUnverified],
    ['a sealed chunk appended', (s) => joined(s, chunkAt(s, 0)), mediaTexts.encryptedUnverified],
    ...Array.from({ length: 15 }, (_, i): [string, (sealed: Uint8Array) => Uint8Array, string] => [
      `${i + 1} trailing bytes`,
      (s) => joined(s, new Uint8Array(i + 1)),
      mediaTexts.encryptedUnverified,
    ]),
    ['fewer than 16 bytes', (s) => s.slice(0, 15), mediaTexts.encryptedInvalid],
    ['nothing', () => new Uint8Array(0), mediaTexts.encryptedInvalid],
  ];
  it.each(cases)('%s', async (_name, alter, text) => {
    const sealed = alter(await seal(plain));
    await expect(openStreamed(sealed, [70_000, 3])).rejects.toThrow(new MediaCryptoError(text));
  });

  it('needs the right key', async () => {
    await expect(openStreamed(await seal(plain), [], bytesOf(32, 2))).rejects.toThrow(mediaTexts.encryptedUnverified);
  });

  it('ends the plaintext exactly at the size the sender declared', async () => {
    const sealed = await seal(plain);
    await expect(openStreamed(sealed, [], key, plain.length + 1)).rejects.toThrow(mediaTexts.encryptedInvalid);
    await expect(openStreamed(sealed, [], key, plain.length - 1)).rejects.toThrow(mediaTexts.encryptedInvalid);
    expectSame(await openStreamed(sealed, [], key, plain.length), plain);
  });
});
