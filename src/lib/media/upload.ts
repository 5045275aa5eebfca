import { ApiError } from '../api/errors';
import type { ByteSource } from './tmv1';
import type { NewUpload, UploadedMedia, UploadTransport } from './transport';
import { accountLimitText, mediaTexts } from './texts';

export interface ResumableOptions {
  /** Failed appends tolerated in a row (default 5). */
  retries?: number;
  /** The first back-off in ms, doubled with every further failure (default 500). */
  backoffMs?: number;
  /** An append that has not answered in this time counts as failed (default 60 s). */
  stallMs?: number;
  signal?: AbortSignal;
  onProgress?: (sent: number, size: number) => void;
  /** The account's file-size limit. */
  limitBytes: number;
  encrypted?: boolean;
  sleep?: (ms: number) => Promise<void>;
}

const defaultStallMs = 60_000;

export class UploadAbortedError extends Error {
  override readonly name = 'AbortError';

  constructor() {
    super(mediaTexts.uploadCancelled);
  }
}

const realSleep = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));

/** Runs one append, failing it when it stalls; the stalled request is aborted. */
async function appendWithin(transport: UploadTransport, id: string, offset: number, bytes: Uint8Array, stallMs: number, signal?: AbortSignal): Promise<{ offset: number }> {
  const stall = new AbortController();
  const relay = (): void => stall.abort();
  signal?.addEventListener('abort', relay, { once: true });
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stalled = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      stall.abort();
      reject(new ApiError(0, mediaTexts.uploadFailed, 'stalled'));
    }, stallMs);
  });
  try {
    return await Promise.race([transport.append(id, offset, bytes, stall.signal), stalled]);
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', relay);
  }
}

/**
 * Uploads `source` through the resumable protocol. Every append sends the bytes from the current
 * offset; the service's answer (or, on a 409, the offset it reports) moves the offset. An answer
 * that does not pass the furthest acknowledged offset counts as a failure (only the first 409
 * restart is free), so a service that keeps answering the same offset cannot hold the loop
 * forever. After a failure the upload waits (backoff × 2^(failures − 1)) and asks the status;
 * more failures in a row than `retries` end it. Any error cancels the upload before it is raised.
 */
export async function uploadResumable(source: ByteSource, upload: Omit<NewUpload, 'size' | 'enc'>, transport: UploadTransport, options: ResumableOptions): Promise<UploadedMedia> {
  const { retries = 5, backoffMs = 500, stallMs = defaultStallMs, signal, onProgress, sleep = realSleep } = options;
  const size = source.size;
  if (size === 0) throw new ApiError(0, mediaTexts.emptyFile);
  if (size > options.limitBytes) throw new ApiError(0, accountLimitText(options.limitBytes));
  const created = await transport.create({ ...upload, size, ...(options.encrypted ? { enc: 'tmv1' as const } : {}) }, signal);
  try {
    let offset = 0;
    let furthest = 0;
    let failures = 0;
    let freeRestart = true;
    while (offset < size) {
      if (signal?.aborted) throw new UploadAbortedError();
      const bytes = await source.read(offset, Math.min(size, offset + created.chunk) - offset);
      let answered: number | null = null;
      let conflict = false;
      let failure: unknown = null;
      try {
        answered = (await appendWithin(transport, created.id, offset, bytes, stallMs, signal)).offset;
      } catch (error) {
        if (error instanceof ApiError && error.status === 409 && error.offset !== undefined) {
          answered = error.offset;
          conflict = true;
        } else {
          failure = error;
        }
      }
      if (answered !== null && answered > size) {
        failure = new ApiError(0, mediaTexts.uploadFailed);
        answered = null;
      }
      if (answered !== null) {
        offset = answered;
        if (answered > furthest) {
          furthest = answered;
          failures = 0;
        } else if (conflict && freeRestart) {
          // The service restarted the upload (from 0, say): progress counts from there.
          freeRestart = false;
          furthest = answered;
        } else {
          failure = new ApiError(0, mediaTexts.uploadFailed, conflict ? 'offset_mismatch' : 'no_progress');
        }
      }
      if (failure !== null) {
        failures += 1;
        if (signal?.aborted) throw new UploadAbortedError();
        if (failures > retries) throw failure;
        await sleep(backoffMs * 2 ** (failures - 1));
        if (signal?.aborted) throw new UploadAbortedError();
        try {
          offset = Math.min(size, (await transport.status(created.id, signal)).offset);
        } catch {
          // the old offset stands; the next append's answer corrects it
        }
      }
      onProgress?.(Math.min(offset, size), size);
    }
    return await transport.complete(created.id, signal);
  } catch (error) {
    await transport.cancel(created.id).catch(() => undefined);
    throw error;
  }
}
