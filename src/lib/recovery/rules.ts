/** Input rules of password recovery; the screens show the texts, these decide. */

export const emailMaxLength = 254;
/** The field takes more than a code so that a paste with stray characters can still be trimmed. */
export const codeFieldMaxLength = 64;
export const passwordMinBytes = 8;
export const passwordMaxBytes = 72;
/** A service's "try again later" longer than a day is not worth a running countdown. */
export const maxCooldownSeconds = 86_400;
export const sendCooldownSeconds = 60;

const recoveryCode = /^[0-9a-f]{32}$/;

export function normaliseEmail(typed: string): string {
  return typed.trim().toLowerCase();
}

export function normaliseCode(typed: string): string {
  return typed.trim().toLowerCase();
}

/** True for a normalised code of 32 lowercase hexadecimal characters. */
export function isRecoveryCode(code: string): boolean {
  return recoveryCode.test(code);
}

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

/** Passwords are limited in bytes, not characters: the service's hash reads at most 72 bytes. */
export function passwordFits(password: string): boolean {
  const bytes = utf8Length(password);
  return bytes >= passwordMinBytes && bytes <= passwordMaxBytes;
}

/** The cooldown a refused request starts, in whole seconds; 0 when the service gave none. */
export function cooldownFor(retryAfter: number): number {
  if (!Number.isFinite(retryAfter) || retryAfter <= 0) return 0;
  return Math.min(Math.ceil(retryAfter), maxCooldownSeconds);
}

export type NewPasswordProblem = 'invalidPassword' | 'mismatch';
export type ResetProblem = 'invalidCode' | NewPasswordProblem;

/** The first problem of a new password and its confirmation; null when they may be sent. */
export function newPasswordProblem(password: string, confirmation: string): NewPasswordProblem | null {
  if (!passwordFits(password)) return 'invalidPassword';
  if (password !== confirmation) return 'mismatch';
  return null;
}

/** The first problem of the reset form, checked in the order the fields appear; null when it may be sent. */
export function resetProblem(code: string, password: string, confirmation: string): ResetProblem | null {
  if (!isRecoveryCode(normaliseCode(code))) return 'invalidCode';
  return newPasswordProblem(password, confirmation);
}
