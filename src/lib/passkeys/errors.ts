/** Fixed texts of passkey sign-in and registration. */
export const passkeyTexts = {
  notChosen: 'Passkey seçilmedi',
  notCreated: 'Passkey oluşturulmadı',
  exists: 'Bu cihazda bu hesap için zaten bir passkey var.',
  unsupported: "Bu tarayıcı veya adres passkey'i desteklemiyor.",
  platformFailed: 'Passkey işlemi tamamlanamadı. Yeniden dene.',
  failed: 'Passkey işlemi tamamlanamadı.',
  defaultName: 'Passkey',
} as const;

/**
 * The text a failed passkey operation shows; empty when the user cancelled, which needs no message.
 * Browsers report a dismissed prompt as "NotAllowedError" and an abandoned one as "AbortError".
 */
export function passkeyErrorText(error: unknown): string {
  if (error instanceof DOMException) {
    switch (error.name) {
      case 'NotAllowedError':
      case 'AbortError':
        return '';
      case 'InvalidStateError':
        return passkeyTexts.exists;
      case 'SecurityError':
      case 'NotSupportedError':
        return passkeyTexts.unsupported;
      default:
        return passkeyTexts.platformFailed;
    }
  }
  const message = error instanceof Error ? error.message : '';
  return message === '' ? passkeyTexts.failed : message;
}
