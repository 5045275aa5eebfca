import { callEndpoint, directEndpoints } from '../api/endpoints';
import { ApiError } from '../api/errors';
import type { SessionApi } from '../session/apiFor';
import { boundaryToken } from '../session/boundary';
import type { Session } from '../session/record';
import { mediaTexts } from './texts';

/** What an upload answers once it is an object. */
export interface UploadedMedia {
  media: { id: string; url: string };
  kind: string;
}

export interface NewUpload {
  name: string;
  mime: string;
  size: number;
  enc?: 'tmv1';
}

/** The resumable-upload calls. A conflicting append raises an `ApiError` of status 409 with `offset`. */
export interface UploadTransport {
  create(upload: NewUpload, signal?: AbortSignal): Promise<{ id: string; chunk: number }>;
  append(id: string, offset: number, bytes: Uint8Array, signal?: AbortSignal): Promise<{ offset: number }>;
  status(id: string, signal?: AbortSignal): Promise<{ offset: number }>;
  complete(id: string, signal?: AbortSignal): Promise<UploadedMedia>;
  cancel(id: string): Promise<void>;
}

/** The service's own message when it sent one, else the step's fixed text. */
export function uploadError(error: unknown, fallback: string): Error {
  if (error instanceof DOMException && error.name === 'AbortError') return error;
  if (error instanceof ApiError && error.code !== undefined) return error;
  const status = error instanceof ApiError ? error.status : 0;
  const wrapped = new ApiError(status, fallback, error instanceof ApiError ? error.code : undefined);
  if (error instanceof ApiError && error.offset !== undefined) wrapped.offset = error.offset;
  return wrapped;
}

function offsetOf(answer: unknown): number {
  const offset = (answer as { offset?: unknown } | null)?.offset;
  if (typeof offset !== 'number' || !Number.isSafeInteger(offset) || offset < 0) throw new ApiError(0, mediaTexts.uploadFailed);
  return offset;
}

export function uploadedMediaOf(answer: unknown): UploadedMedia {
  const record = answer as { media?: { id?: unknown; url?: unknown }; kind?: unknown } | null;
  const id = record?.media?.id;
  const url = record?.media?.url;
  if (typeof id !== 'string' || typeof url !== 'string') throw new ApiError(0, mediaTexts.completeFailed);
  return { media: { id, url }, kind: typeof record?.kind === 'string' ? record.kind : 'file' };
}

async function step<T>(call: () => Promise<T>, fallback: string): Promise<T> {
  try {
    return await call();
  } catch (error) {
    throw uploadError(error, fallback);
  }
}

/** The resumable-upload calls of one session. */
export function uploadTransport(session: Session, api: Pick<SessionApi, 'uploadMediaResumable'>): UploadTransport {
  const token = (): string => boundaryToken(session);
  const row = (endpoint: (typeof directEndpoints)[keyof typeof directEndpoints], id: string, body: unknown, signal?: AbortSignal, headers?: Record<string, string>) =>
    callEndpoint(endpoint, { params: { id }, body, token: token(), extras: { ...(signal ? { signal } : {}), ...(headers ? { headers } : {}) } });
  return {
    create: (upload, signal) =>
      step(async () => {
        const answer = (await api.uploadMediaResumable(upload, signal ? { signal } : {})) as { id?: unknown; chunk?: unknown } | null;
        const id = answer?.id;
        const chunk = answer?.chunk;
        if (typeof id !== 'string' || typeof chunk !== 'number' || !Number.isSafeInteger(chunk) || chunk <= 0) throw new ApiError(0, mediaTexts.createFailed);
        return { id, chunk };
      }, mediaTexts.createFailed),
    append: (id, offset, bytes, signal) =>
      step(
        async () => ({ offset: offsetOf(await row(directEndpoints.mediaUploadChunk, id, new Blob([bytes as BlobPart]), signal, { 'Upload-Offset': String(offset) })) }),
        mediaTexts.uploadFailed,
      ),
    status: (id, signal) => step(async () => ({ offset: offsetOf(await row(directEndpoints.mediaUploadStatus, id, undefined, signal)) }), mediaTexts.statusFailed),
    complete: (id, signal) => step(async () => uploadedMediaOf(await row(directEndpoints.mediaUploadComplete, id, undefined, signal)), mediaTexts.completeFailed),
    cancel: async (id) => {
      await row(directEndpoints.mediaUploadCancel, id, undefined);
    },
  };
}
