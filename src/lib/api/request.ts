import { serviceOrigin, serviceUrl } from './addresses';
import { ApiError, apiErrorFrom, apiTexts, networkErrorCode } from './errors';
import { platformCode } from './platform';

export interface RequestOptions {
  method?: string;
  headers?: Record<string, string>;
  /** A record sent as JSON, or a raw body sent as is. */
  body?: unknown;
  signal?: AbortSignal;
  keepalive?: boolean;
  credentials?: RequestCredentials;
}

/** Headers that carry this user's credentials: never sent to any origin but the service's. */
const credentialHeaders = ['authorization', 'x-step-up-token'];

function isRawBody(body: unknown): body is BodyInit {
  return (
    typeof body === 'string' ||
    body instanceof Blob ||
    body instanceof ArrayBuffer ||
    ArrayBuffer.isView(body) ||
    body instanceof FormData ||
    body instanceof URLSearchParams
  );
}

function withoutForeignCredentials(url: string, headers: Record<string, string>): Record<string, string> {
  if (new URL(url, globalThis.location?.href ?? 'http://127.0.0.1/').origin === serviceOrigin()) return headers;
  return Object.fromEntries(Object.entries(headers).filter(([name]) => !credentialHeaders.includes(name.toLowerCase())));
}

function bearer(headers: Record<string, string>, token: string | undefined): Record<string, string> {
  if (token !== undefined && token !== '') headers['Authorization'] = `Bearer ${token}`;
  return headers;
}

/** The headers of a JSON request (also sent on GET). */
export function requestHeaders(url: string, given: Record<string, string>, token?: string): Record<string, string> {
  const headers = { ...given, 'Content-Type': 'application/json; charset=utf-8', 'X-Platform': platformCode() };
  return withoutForeignCredentials(url, bearer(headers, token));
}

async function parsedBody(response: Response): Promise<unknown> {
  try {
    const text = await response.text();
    return text === '' ? {} : (JSON.parse(text) as unknown);
  } catch {
    return {};
  }
}

/** Sends and turns every failure into an `ApiError`; a caller's abort stays an abort. */
async function send(url: string, init: RequestInit): Promise<Response> {
  let response: Response;
  try {
    response = await fetch(url, init);
  } catch (reason) {
    if (reason instanceof DOMException && reason.name === 'AbortError') throw reason;
    throw new ApiError(0, apiTexts.network, networkErrorCode);
  }
  if (!response.ok) throw apiErrorFrom(response.status, response.statusText, await parsedBody(response));
  return response;
}

function baseInit(options: RequestOptions, headers: Record<string, string>): RequestInit {
  const init: RequestInit = { method: options.method ?? 'GET', headers };
  if (options.signal !== undefined) init.signal = options.signal;
  if (options.keepalive !== undefined) init.keepalive = options.keepalive;
  if (options.credentials !== undefined) init.credentials = options.credentials;
  return init;
}

/** Sends one JSON request to the service and returns the parsed body; every failure is an `ApiError`. */
export async function apiRequest(path: string, options: RequestOptions = {}, token?: string): Promise<unknown> {
  const url = serviceUrl(path);
  const init = baseInit(options, requestHeaders(url, options.headers ?? {}, token));
  if (options.body !== undefined) init.body = isRawBody(options.body) ? options.body : JSON.stringify(options.body);
  return parsedBody(await send(url, init));
}

/** Uploads a raw body with its own content type (none for form data: the browser sets its boundary). */
export async function rawUpload(path: string, body: BodyInit, contentType: string | null, options: RequestOptions = {}, token?: string): Promise<unknown> {
  const url = serviceUrl(path);
  const headers: Record<string, string> = { ...options.headers, 'X-Platform': platformCode() };
  if (contentType !== null && !(body instanceof FormData)) headers['Content-Type'] = contentType;
  const init = baseInit(options, withoutForeignCredentials(url, bearer(headers, token)));
  init.body = body;
  return parsedBody(await send(url, init));
}

/** Downloads a file or text answer; only the bearer token is sent. */
export async function rawDownload(path: string, as: 'text' | 'blob', options: RequestOptions = {}, token?: string): Promise<string | Blob> {
  const url = serviceUrl(path);
  const init = baseInit(options, withoutForeignCredentials(url, bearer({ ...options.headers }, token)));
  const response = await send(url, init);
  return as === 'text' ? response.text() : response.blob();
}
