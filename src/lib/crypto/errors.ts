/** The failures of the encryption layer; the message is the internal reason text callers match on. */
export type CryptoFailure =
  | 'identity record unreadable'
  | 'invalid signed prekey signature'
  | 'no local prekeys'
  | 'one-time prekey unavailable'
  | 'post-quantum prekey unavailable'
  | 'no send chain'
  | 'bad ratchet header'
  | 'bad ratchet dh key'
  | 'no identity'
  | 'ratchet downgrade rejected'
  | 'replayed message'
  | 'too many skipped'
  | 'no recv chain'
  | 'bad envelope'
  | 'sender key mismatch'
  | 'envelope has no entry for this device'
  | 'decryption failed'
  | 'Cihaz sayısı geçersiz'
  | 'Cihaz oturumu hazır değil'
  | 'Mesaj çok büyük'
  | 'no sender key'
  | 'no sender key for this message on this device'
  | 'sender does not own this key'
  | 'bad group message'
  | 'bad signature'
  | 'no wrap'
  | 'no sender'
  | 'plaintext in encrypted conversation'
  | 'encryption state owned by another tab'
  | 'vault record unreadable'
  | 'vault write failed'
  | 'Yedek şifresi en az 8 karakter'
  | 'Bu bir Tavu yedeği değil'
  | 'Yedek bozulmuş'
  | 'Yedek sürümü desteklenmiyor'
  | 'Yedek kdf geçersiz'
  | 'Şifre yanlış veya yedek bozulmuş'
  | 'Yedek içeriği geçersiz'
  | 'Bu yedek başka hesaba ait';

/** One error type for the whole layer; `context` names what was being processed, never key material. */
export class CryptoError extends Error {
  override readonly name: string = 'CryptoError';
  readonly reason: CryptoFailure;
  readonly context: Readonly<Record<string, string | number>>;

  constructor(reason: CryptoFailure, context: Record<string, string | number> = {}) {
    super(reason);
    this.reason = reason;
    this.context = context;
  }
}

export class NotForThisDeviceError extends CryptoError {
  override readonly name = 'NotForThisDeviceError';
  constructor(context: Record<string, string | number> = {}) {
    super('envelope has no entry for this device', context);
  }
}

export class SenderMismatchError extends CryptoError {
  override readonly name = 'SenderMismatchError';
  constructor(context: Record<string, string | number> = {}) {
    super('sender key mismatch', context);
  }
}

export class MissingSenderKeyError extends CryptoError {
  override readonly name = 'MissingSenderKeyError';
  constructor(context: Record<string, string | number> = {}) {
    super('no sender key for this message on this device', context);
  }
}

export function isCryptoFailure(error: unknown, reason: CryptoFailure): boolean {
  return error instanceof CryptoError && error.reason === reason;
}
