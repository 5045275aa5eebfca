import { ApiError } from '../api/errors';
import { fileKey, mediaIdOf, parseDescriptor } from './reference';
import { mediaTexts } from './texts';
import { MediaCryptoError, sealedSize, StreamOpener, type WindowCipher } from './tmv1';

export type MediaKind = 'image' | 'video' | 'audio' | 'file';

const allowedTypes: Readonly<Record<MediaKind, readonly string[]>> = {
  image: ['image/jpeg', 'image/png', 'image/gif', 'image/webp'],
  video: ['video/mp4', 'video/webm', 'video/3gpp'],
  audio: ['audio/mpeg', 'audio/ogg', 'audio/mp4', 'audio/aac', 'audio/webm', 'audio/3gpp'],
  file: [],
};

/** The descriptor's type without parameters when the kind allows it, else "application/octet-stream". */
export function allowedType(kind: MediaKind, type: string): string {
  const bare = type.split(';')[0]!.trim().toLowerCase();
  return allowedTypes[kind].includes(bare) ? bare : 'application/octet-stream';
}

/** Ticket addresses by media id; an entry serves while its expiry lies more than 60 s ahead. */
export class TicketCache {
  private readonly entries = new Map<string, { url: string; exp: number }>();

  get(id: string, nowSeconds: number): string | null {
    const entry = this.entries.get(id);
    return entry !== undefined && entry.exp - nowSeconds > 60 ? entry.url : null;
  }

  put(id: string, url: string, exp: number): void {
    this.entries.set(id, { url, exp });
  }

  forget(id: string): void {
    this.entries.delete(id);
  }
}

export interface DownloadDeps {
  ticket(mediaId: string): Promise<unknown>;
  /** Resolves a ticket's path against the service. */
  resolve(path: string): string;
  fetch: typeof fetch;
  cipher: WindowCipher;
  cache: TicketCache;
  nowSeconds(): number;
}

export interface OpenedMedia {
  /** An address the page can show: the ticket's, or an object URL of the opened file. */
  url: string;
  /** The opened file of an encrypted descriptor. */
  blob: Blob | null;
  mime: string;
  name: string | null;
}

/** A broken download resumes by range this many times before it fails. */
const resumeTries = 3;

async function freshTicket(deps: DownloadDeps, id: string): Promise<string> {
  const answer = (await deps.ticket(id)) as { url?: unknown; exp?: unknown } | null;
  const url = answer?.url;
  const exp = Number(answer?.exp);
  if (typeof url !== 'string' || !Number.isFinite(exp)) throw new ApiError(0, mediaTexts.encryptedInvalid);
  const resolved = deps.resolve(url);
  deps.cache.put(id, resolved, exp);
  return resolved;
}

async function response(deps: DownloadDeps, url: string, from: number, signal?: AbortSignal): Promise<Response> {
  const init: RequestInit = from > 0 ? { headers: { Range: `bytes=${from}-` } } : {};
  if (signal !== undefined) init.signal = signal;
  const answer = await deps.fetch(url, init);
  const wanted = from > 0 ? 206 : 200;
  if (answer.status !== wanted || answer.body === null) throw new ApiError(answer.status, mediaTexts.encryptedInvalid);
  return answer;
}

/**
 * Fetches and opens a sealed object as it streams. Its length must be the sealed length of the
 * declared size before a byte is opened; a broken stream resumes by range from the last
 * verified chunk.
 */
async function openSealed(deps: DownloadDeps, url: string, key: Uint8Array, size: number, onProgress?: (done: number, total: number) => void, signal?: AbortSignal): Promise<Blob[]> {
  const total = sealedSize(size);
  const opener = new StreamOpener(key, deps.cipher, size);
  const parts: Blob[] = [];
  let answer = await response(deps, url, 0, signal);
  if (Number(answer.headers.get('Content-Length')) !== total) {
    await answer.body?.cancel();
    throw new MediaCryptoError(mediaTexts.encryptedInvalid);
  }
  for (let broken = 0; ; ) {
    const reader = answer.body!.getReader();
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        for (const plain of await opener.push(value)) parts.push(new Blob([plain as BlobPart]));
        onProgress?.(opener.verifiedSealedBytes, total);
      }
      parts.push(new Blob([(await opener.finish()) as BlobPart]));
      return parts;
    } catch (error) {
      if (error instanceof MediaCryptoError || signal?.aborted || (broken += 1) > resumeTries) throw error;
      answer = await response(deps, url, opener.dropPartial(), signal);
    }
  }
}

/**
 * What a message's media reference shows. Cloud media: the ticket's address (cached). An
 * encrypted descriptor: a fresh ticket, the object fetched and opened, typed by the kind's
 * allow-list and named by the descriptor.
 */
export async function openMedia(reference: string, kind: MediaKind, deps: DownloadDeps, options: { onProgress?: (done: number, total: number) => void; signal?: AbortSignal } = {}): Promise<OpenedMedia> {
  const descriptor = parseDescriptor(reference);
  if (descriptor === null) {
    const id = mediaIdOf(reference);
    if (id === null) throw new ApiError(0, mediaTexts.encryptedInvalid);
    const url = deps.cache.get(id, deps.nowSeconds()) ?? (await freshTicket(deps, id));
    return { url, blob: null, mime: '', name: null };
  }
  const id = mediaIdOf(descriptor.url)!;
  const url = await freshTicket(deps, id);
  const parts = await openSealed(deps, url, fileKey(descriptor)!, descriptor.s, options.onProgress, options.signal);
  const mime = allowedType(kind, descriptor.t);
  const blob = new Blob(parts, { type: mime });
  return { url: URL.createObjectURL(blob), blob, mime, name: descriptor.n };
}
