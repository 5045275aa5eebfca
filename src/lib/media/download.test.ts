import { describe, expect, it, vi } from 'vitest';
import { newDescriptor } from './reference';
import { allowedType, openMedia, TicketCache, type DownloadDeps } from './download';
import { mediaTexts } from './texts';
import { inlineCipher, sealedChunkBytes, sealedSize, sealedSource } from './tmv1';

const id = '0b6a3c1e-7f2d-4c55-9a1b-2f3e4d5c6b7a';
const key = new Uint8Array(32).fill(3);

function plainOf(length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i += 1) bytes[i] = (i * 31 + 7) & 0xff;
  return bytes;
}

async function sealed(plain: Uint8Array): Promise<Uint8Array> {
  const source = sealedSource({ size: plain.length, read: async (o, l) => plain.slice(o, o + l) }, key);
  return source.read(0, source.size);
}

/** A service serving `object`: the first answer breaks after `breakAt` bytes when given. */
function serving(object: Uint8Array, { breakAt, length }: { breakAt?: number; length?: number } = {}) {
  const ranges: string[] = [];
  let broken = false;
  const fetch = vi.fn(async (_url: string | URL | Request, init?: RequestInit) => {
    const range = new Headers(init?.headers).get('Range');
    ranges.push(range ?? '');
    const from = range === null ? 0 : Number(/bytes=(\d+)-/.exec(range)![1]);
    const body = object.slice(from);
    const cut = breakAt !== undefined && !broken ? breakAt : null;
    const stream = new ReadableStream<Uint8Array>({
      start(controller) {
        if (cut === null) {
          for (let at = 0; at < body.length; at += 50_000) controller.enqueue(body.slice(at, at + 50_000));
          controller.close();
          return;
        }
        broken = true;
        controller.enqueue(body.slice(0, cut));
      },
      // The bytes before the break are read; the next read fails as a dropped connection does.
      pull(controller) {
        if (cut !== null) controller.error(new TypeError('network error'));
      },
    });
    return new Response(stream, {
      status: range === null ? 200 : 206,
      headers: { 'Content-Length': String(length ?? body.length) },
    });
  });
  const deps: DownloadDeps = {
    ticket: vi.fn(async () => ({ url: `/v1/media/${id}?exp=9&sig=x`, exp: 1000 })),
    resolve: (path) => `http://127.0.0.1:9/${path.replace(/^\//, '')}`,
    fetch: fetch as unknown as typeof globalThis.fetch,
    cipher: inlineCipher,
    cache: new TicketCache(),
    nowSeconds: () => 100,
  };
  return { deps, ranges };
}

async function bytesOf(blob: Blob | null): Promise<Uint8Array> {
  return new Uint8Array(await blob!.arrayBuffer());
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  return a.length === b.length && a.every((byte, i) => byte === b[i]);
}

describe('openMedia', () => {
  const plain = plainOf(3 * 65_536 + 123);
  const descriptor = (size = plain.length, type = 'image/png') => newDescriptor(`/v1/media/${id}`, key, type, 'kedi.png', size);

  it('opens an encrypted object with the kind-allowed type and its name', async () => {
    const { deps } = serving(await sealed(plain));
    const opened = await openMedia(descriptor(), 'image', deps);
    expect(sameBytes(await bytesOf(opened.blob), plain)).toBe(true);
    expect(opened).toMatchObject({ mime: 'image/png', name: 'kedi.png' });
  });

  it('resumes a broken download from the last verified chunk', async () => {
    const { deps, ranges } = serving(await sealed(plain), { breakAt: 2 * sealedChunkBytes + 900 });
    const opened = await openMedia(descriptor(), 'image', deps);
    expect(sameBytes(await bytesOf(opened.blob), plain)).toBe(true);
    // Two chunks were opened before the break; the part of the third is fetched again.
    expect(ranges).toEqual(['', `bytes=${2 * sealedChunkBytes}-`]);
  });

  it.each<[string, (object: Uint8Array) => Uint8Array, string]>([
    ['a flipped byte', (o) => o.map((b, i) => (i === 70_000 ? b ^ 1 : b)), mediaTexts.encryptedUnverified],
    ['a truncated object', (o) => o.slice(0, 2 * sealedChunkBytes), mediaTexts.encryptedInvalid],
  ])('refuses %s', async (_name, alter, text) => {
    const { deps } = serving(alter(await sealed(plain)));
    await expect(openMedia(descriptor(), 'file', deps)).rejects.toThrow(text);
  });

  it('refuses an object whose length is not the sealed length of the declared size, before opening it', async () => {
    const object = await sealed(plain);
    const { deps } = serving(object);
    // A smaller declared size would dodge the large-file button.
    await expect(openMedia(descriptor(1000), 'file', deps)).rejects.toThrow(mediaTexts.encryptedInvalid);
    expect(sealedSize(1000)).not.toBe(object.length);
  });

  it('uses a cached ticket for cloud media until it is about to expire', async () => {
    const { deps } = serving(new Uint8Array(0));
    const first = await openMedia(`/v1/media/${id}`, 'image', deps);
    expect(first.url).toBe(`http://127.0.0.1:9/v1/media/${id}?exp=9&sig=x`);
    await openMedia(`/v1/media/${id}`, 'image', deps);
    expect(deps.ticket).toHaveBeenCalledTimes(1);
    deps.nowSeconds = () => 950;
    await openMedia(`/v1/media/${id}`, 'image', deps);
    expect(deps.ticket).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['image', 'image/webp', 'image/webp'],
    ['image', 'image/svg+xml', 'application/octet-stream'],
    ['image', 'text/html', 'application/octet-stream'],
    ['video', 'video/mp4; codecs=avc1', 'video/mp4'],
    ['audio', 'audio/webm', 'audio/webm'],
    ['audio', 'video/webm', 'application/octet-stream'],
    ['file', 'application/pdf', 'application/octet-stream'],
  ] as const)('gives a %s of type %s the type %s', (kind, type, expected) => {
    expect(allowedType(kind, type)).toBe(expected);
  });
});
