// "tmv1": a file sealed chunk by chunk with ChaCha20-Poly1305 (RFC 8439), so it can be sealed and
// opened as it streams. Chunk i of a file holds plaintext bytes [i * 65 536, (i + 1) * 65 536);
// its 12-byte nonce is seven zero bytes, a last-chunk flag (1 on the final chunk, else 0) and i as
// a big-endian u32. The object is the sealed chunks one after another (ciphertext then tag), so a
// chunk dropped, swapped, repeated or cut off at the end fails authentication.
import { chacha20poly1305 } from '@noble/ciphers/chacha.js';
import { mediaTexts } from './texts';

export const plainChunkBytes = 65_536;
export const tagBytes = 16;
export const sealedChunkBytes = plainChunkBytes + tagBytes;
export const fileKeyBytes = 32;
/** The largest plaintext: 4 000 MiB. */
export const maxPlainBytes = 4000 * 1024 * 1024;
/** Sealing and opening work through windows of 128 chunks (8 MiB) so memory stays bounded. */
export const windowChunks = 128;

export class MediaCryptoError extends Error {
  override readonly name = 'MediaCryptoError';
}

export function chunkCount(plainSize: number): number {
  return Math.max(1, Math.ceil(plainSize / plainChunkBytes));
}

/** The object's length for a plaintext of `plainSize` bytes. */
export function sealedSize(plainSize: number): number {
  return plainSize + chunkCount(plainSize) * tagBytes;
}

export function chunkNonce(index: number, last: boolean): Uint8Array {
  if (!Number.isInteger(index) || index < 0 || index > 0xffff_ffff) throw new MediaCryptoError(mediaTexts.encryptedTooLarge);
  const nonce = new Uint8Array(12);
  nonce[7] = last ? 1 : 0;
  new DataView(nonce.buffer).setUint32(8, index, false);
  return nonce;
}

function checkKey(key: Uint8Array): void {
  if (key.length !== fileKeyBytes) throw new MediaCryptoError(mediaTexts.encryptedInvalid);
}

/**
 * Seals consecutive chunks starting at `firstIndex`. `plain` is whole chunks, except that the
 * window that ends the file may end with a short (or, for an empty file, empty) chunk.
 */
export function sealWindow(key: Uint8Array, firstIndex: number, plain: Uint8Array, endsFile: boolean): Uint8Array {
  checkKey(key);
  const count = endsFile ? Math.max(1, Math.ceil(plain.length / plainChunkBytes)) : plain.length / plainChunkBytes;
  if (!Number.isInteger(count) || count === 0) throw new MediaCryptoError(mediaTexts.encryptedInvalid);
  const out = new Uint8Array(plain.length + count * tagBytes);
  for (let i = 0; i < count; i += 1) {
    const last = endsFile && i === count - 1;
    const part = plain.subarray(i * plainChunkBytes, Math.min(plain.length, (i + 1) * plainChunkBytes));
    out.set(chacha20poly1305(key, chunkNonce(firstIndex + i, last)).encrypt(part), i * sealedChunkBytes);
  }
  return out;
}

/** Opens consecutive sealed chunks starting at `firstIndex`; the inverse of `sealWindow`. */
export function openWindow(key: Uint8Array, firstIndex: number, sealed: Uint8Array, endsFile: boolean): Uint8Array {
  checkKey(key);
  const count = endsFile ? Math.ceil(sealed.length / sealedChunkBytes) : sealed.length / sealedChunkBytes;
  const lastLength = sealed.length - (count - 1) * sealedChunkBytes;
  if (!Number.isInteger(count) || count === 0 || lastLength < tagBytes) throw new MediaCryptoError(mediaTexts.encryptedInvalid);
  const out = new Uint8Array(sealed.length - count * tagBytes);
  for (let i = 0; i < count; i += 1) {
    const last = endsFile && i === count - 1;
    const part = sealed.subarray(i * sealedChunkBytes, Math.min(sealed.length, (i + 1) * sealedChunkBytes));
    try {
      out.set(chacha20poly1305(key, chunkNonce(firstIndex + i, last)).decrypt(part), i * plainChunkBytes);
    } catch {
      throw new MediaCryptoError(mediaTexts.encryptedUnverified);
    }
  }
  return out;
}

/** Where the window work runs: inline (tests, small files) or in a worker. */
export interface WindowCipher {
  seal(key: Uint8Array, firstIndex: number, plain: Uint8Array, endsFile: boolean): Promise<Uint8Array>;
  open(key: Uint8Array, firstIndex: number, sealed: Uint8Array, endsFile: boolean): Promise<Uint8Array>;
}

export const inlineCipher: WindowCipher = {
  seal: async (key, firstIndex, plain, endsFile) => sealWindow(key, firstIndex, plain, endsFile),
  open: async (key, firstIndex, sealed, endsFile) => openWindow(key, firstIndex, sealed, endsFile),
};

/** A readable run of bytes, read a piece at a time so a large file is never whole in memory. */
export interface ByteSource {
  readonly size: number;
  read(offset: number, length: number): Promise<Uint8Array>;
}

export function blobSource(blob: Blob): ByteSource {
  return {
    size: blob.size,
    read: async (offset, length) => new Uint8Array(await blob.slice(offset, offset + length).arrayBuffer()),
  };
}

/**
 * The sealed object of `plain`, read at any offset: the window holding the offset is sealed on
 * demand and the last one kept, so sequential reads seal every window once and a resumed upload
 * seals again only from where it resumes. Sealing is deterministic (key and chunk index).
 */
export function sealedSource(plain: ByteSource, key: Uint8Array, cipher: WindowCipher = inlineCipher): ByteSource {
  if (plain.size > maxPlainBytes) throw new MediaCryptoError(mediaTexts.fileTooLargeToEncrypt);
  checkKey(key);
  const chunks = chunkCount(plain.size);
  const windowSealedBytes = windowChunks * sealedChunkBytes;
  let held: { index: number; bytes: Uint8Array } | null = null;
  const windowAt = async (index: number): Promise<Uint8Array> => {
    if (held?.index === index) return held.bytes;
    const firstChunk = index * windowChunks;
    const endsFile = firstChunk + windowChunks >= chunks;
    const start = firstChunk * plainChunkBytes;
    const end = Math.min(plain.size, start + windowChunks * plainChunkBytes);
    const bytes = await cipher.seal(key, firstChunk, await plain.read(start, end - start), endsFile);
    held = { index, bytes };
    return bytes;
  };
  const size = sealedSize(plain.size);
  return {
    size,
    async read(offset, length) {
      const end = Math.min(size, offset + length);
      const out = new Uint8Array(Math.max(0, end - offset));
      let at = offset;
      while (at < end) {
        const index = Math.floor(at / windowSealedBytes);
        const window = await windowAt(index);
        const from = at - index * windowSealedBytes;
        const piece = window.subarray(from, Math.min(window.length, from + end - at));
        out.set(piece, at - offset);
        at += piece.length;
      }
      return out;
    },
  };
}

/**
 * Opens an object as its bytes arrive. Complete chunks are opened while more than one sealed
 * chunk is buffered, so the final chunk is always held back for `finish`; at most one window of
 * complete chunks is opened at a time. With `expectedPlain` (the descriptor's size) the plaintext
 * must end exactly there.
 */
export class StreamOpener {
  private pending: Uint8Array[] = [];
  private buffered = 0;
  private nextChunk = 0;
  private plainBytes = 0;

  constructor(
    private readonly key: Uint8Array,
    private readonly cipher: WindowCipher = inlineCipher,
    private readonly expectedPlain: number | null = null,
  ) {
    checkKey(key);
  }

  /** Sealed bytes opened so far: where a resumed download starts. */
  get verifiedSealedBytes(): number {
    return this.nextChunk * sealedChunkBytes;
  }

  /** Forgets the bytes of a chunk not yet complete (a broken download resumes at the verified offset). */
  dropPartial(): number {
    this.pending = [];
    this.buffered = 0;
    return this.verifiedSealedBytes;
  }

  async push(bytes: Uint8Array): Promise<Uint8Array[]> {
    if (bytes.length > 0) {
      this.pending.push(bytes);
      this.buffered += bytes.length;
    }
    const opened: Uint8Array[] = [];
    while (this.buffered > sealedChunkBytes) {
      const whole = Math.min(windowChunks, Math.floor((this.buffered - 1) / sealedChunkBytes));
      opened.push(await this.openTaken(this.take(whole * sealedChunkBytes), whole, false));
    }
    return opened;
  }

  async finish(): Promise<Uint8Array> {
    if (this.buffered < tagBytes) throw new MediaCryptoError(mediaTexts.encryptedInvalid);
    const last = await this.openTaken(this.take(this.buffered), 1, true);
    if (this.expectedPlain !== null && this.plainBytes !== this.expectedPlain) throw new MediaCryptoError(mediaTexts.encryptedInvalid);
    return last;
  }

  private async openTaken(sealed: Uint8Array, chunks: number, endsFile: boolean): Promise<Uint8Array> {
    const plain = await this.cipher.open(this.key, this.nextChunk, sealed, endsFile);
    this.nextChunk += chunks;
    this.plainBytes += plain.length;
    if (this.plainBytes > maxPlainBytes) throw new MediaCryptoError(mediaTexts.encryptedTooLarge);
    if (this.expectedPlain !== null && this.plainBytes > this.expectedPlain) throw new MediaCryptoError(mediaTexts.encryptedInvalid);
    return plain;
  }

  private take(length: number): Uint8Array {
    const out = new Uint8Array(length);
    let filled = 0;
    while (filled < length) {
      const head = this.pending[0]!;
      const used = Math.min(head.length, length - filled);
      out.set(head.subarray(0, used), filled);
      filled += used;
      if (used === head.length) this.pending.shift();
      else this.pending[0] = head.subarray(used);
    }
    this.buffered -= length;
    return out;
  }
}
