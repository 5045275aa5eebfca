/** Fixed texts of the request layer, shown in every interface language. */
export const apiTexts = {
  network: 'Sunucuya ulaşılamıyor. Bağlantını kontrol edip tekrar dene.',
  serverDown: 'Sunucu geçici olarak kullanılamıyor. Tekrar dene.',
  invalidText: 'Metin geçersiz karakter içeriyor. Tekrar dene.',
  sessionMissing: 'Oturum sona erdi; işlem iptal edildi',
  sessionChanged: 'Hesap veya cihaz değişti; eski işlem iptal edildi',
} as const;

export const networkErrorCode = 'network_error';

/** A failed service request: `status` 0 means the request never reached the service. */
export class ApiError extends Error {
  override readonly name = 'ApiError';
  reglockToken?: string;
  /** An upload's acknowledged offset, on an offset conflict. */
  offset?: number;

  constructor(
    readonly status: number,
    message: string,
    readonly code?: string,
    readonly retryAfter = 0,
  ) {
    super(message);
  }
}

/** A request refused before sending because the session it was made for is gone or changed. */
export class SessionRequestBoundaryError extends Error {
  override readonly name = 'SessionRequestBoundaryError';

  constructor(readonly code: 'session_missing' | 'session_changed') {
    super(code === 'session_missing' ? apiTexts.sessionMissing : apiTexts.sessionChanged);
  }
}

export function isAuthFailure(error: unknown): boolean {
  const status = (error as { status?: unknown } | null)?.status;
  return status === 401 || status === 403;
}

/** The text shown to users for any error. */
export function errorText(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  const lower = message.toLowerCase();
  if (lower.includes('22021') || lower.includes('utf8') || lower.includes('byte sequence')) return apiTexts.invalidText;
  const retryAfter = (error as { retryAfter?: unknown } | null)?.retryAfter;
  if (typeof retryAfter === 'number' && retryAfter > 0) return `${message} (${String(retryAfter)} sn)`;
  return message === '' ? fallback : message;
}

/** Builds the error for a non-2xx answer from its parsed body. */
export function apiErrorFrom(status: number, statusText: string, body: unknown): ApiError {
  const record = typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : {};
  const detail = typeof record['error'] === 'object' && record['error'] !== null ? (record['error'] as Record<string, unknown>) : {};
  const serviceMessage = typeof detail['message'] === 'string' && detail['message'] !== '' ? detail['message'] : null;
  const message = serviceMessage ?? (status >= 500 ? apiTexts.serverDown : statusText);
  const code = typeof detail['code'] === 'string' ? detail['code'] : undefined;
  const retry = Number(detail['retry_after']);
  const error = new ApiError(status, message, code, Number.isFinite(retry) && retry > 0 ? retry : 0);
  const reglock = record['reglock_token'];
  if (typeof reglock === 'string' && reglock !== '') error.reglockToken = reglock;
  const offset = record['offset'];
  if (typeof offset === 'number' && Number.isSafeInteger(offset) && offset >= 0) error.offset = offset;
  return error;
}
