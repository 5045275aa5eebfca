import { ApiError, networkErrorCode } from '../api/errors';

/** Fixed texts for failures of Google's phone sign-in, shown in every interface language. */
export const firebaseTexts = {
  unreachable: "Google'a ulaşılamıyor. Bağlantını kontrol edip tekrar dene.",
  tooMany: 'Çok fazla SMS denemesi. Biraz sonra tekrar dene.',
  captcha: 'Google doğrulaması başarısız. Kutuyu yeniden işaretle.',
  invalidPhone: 'Geçerli bir telefon numarası gir (örnek +905xxxxxxxxx).',
  badCode: 'Kod yanlış veya süresi doldu.',
  notAllowed: 'Bu ülkeye SMS gönderimi kapalı.',
} as const;

const badCodeMarks = ['INVALID_CODE', 'INVALID_VERIFICATION', 'SESSION_EXPIRED', 'CODE_EXPIRED'];

/** Firebase's error code: the leading capitals of its message ("INVALID_CODE : ..."), else the HTTP status. */
export function firebaseErrorCode(message: string, status: number): string {
  return /^[A-Z_]+/.exec(message)?.[0] ?? `HTTP_${String(status)}`;
}

export function firebaseErrorText(code: string): string {
  if (code.includes('TOO_MANY')) return firebaseTexts.tooMany;
  if (code.includes('CAPTCHA')) return firebaseTexts.captcha;
  if (code.includes('INVALID_PHONE')) return firebaseTexts.invalidPhone;
  if (badCodeMarks.some((mark) => code.includes(mark))) return firebaseTexts.badCode;
  if (code === 'OPERATION_NOT_ALLOWED') return firebaseTexts.notAllowed;
  return `SMS gönderilemedi (${code}). Biraz sonra tekrar dene.`;
}

/** The error for a refused or unreadable Identity Toolkit answer. */
export function firebaseError(status: number, body: unknown): ApiError {
  const detail = (body as { error?: { message?: unknown } } | null)?.error;
  const message = typeof detail?.message === 'string' ? detail.message : '';
  const code = firebaseErrorCode(message, status);
  return new ApiError(status, firebaseErrorText(code), code);
}

/** The error for a request that never reached Google. */
export function firebaseUnreachable(): ApiError {
  return new ApiError(0, firebaseTexts.unreachable, networkErrorCode);
}
