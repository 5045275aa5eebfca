import { CryptoError } from '../crypto/errors';

/** A send that cannot go ahead, with the text the banner shows. */
export class SendError extends Error {
  override readonly name = 'SendError';
}

const shownCryptoReasons: ReadonlySet<string> = new Set(['Cihaz sayısı geçersiz', 'Mesaj çok büyük']);

/** The banner text for a failed preparation: our own texts and the encryption layer's user texts; internal reasons are not shown. */
export function sendFailureText(error: unknown, fallback: string): string {
  if (error instanceof SendError) return error.message;
  if (error instanceof CryptoError && shownCryptoReasons.has(error.reason)) return error.message;
  return fallback;
}
