import { rawDownload, rawUpload, apiRequest, type RequestOptions } from '../request';
import { buildPath, methodOf, type Endpoint } from './define';

export interface CallExtras {
  /** Sent as "X-Step-Up-Token" after the password was confirmed again. */
  stepUpToken?: string;
  signal?: AbortSignal;
  /** Further request headers a protocol needs ("Upload-Offset"). */
  headers?: Readonly<Record<string, string>>;
}

export interface CallInput {
  params: Readonly<Record<string, unknown>>;
  body: unknown;
  token: string | undefined;
  extras: CallExtras;
}

/** Sends one catalogue row. */
export function callEndpoint(row: Endpoint<unknown, unknown>, { params, body, token, extras }: CallInput): Promise<unknown> {
  const path = buildPath(row.template, params);
  const headers: Record<string, string> = { ...extras.headers };
  if (extras.stepUpToken !== undefined) headers['X-Step-Up-Token'] = extras.stepUpToken;
  if (row.csrf) headers['X-Admin-CSRF'] = '1';
  const options: RequestOptions = { method: methodOf(row.method, params), headers };
  if (extras.signal !== undefined) options.signal = extras.signal;
  if (row.keepalive) options.keepalive = true;
  if (row.auth === 'cookie') options.credentials = 'include';
  const bearer = row.auth === 'bearer' ? token : undefined;
  if (row.answer !== 'json') return rawDownload(path, row.answer, options, bearer);
  if (row.rawBody !== null && body !== undefined) return rawUpload(path, body as BodyInit, row.rawBody, options, bearer);
  if (row.hasBody) options.body = body;
  return apiRequest(path, options, bearer);
}
