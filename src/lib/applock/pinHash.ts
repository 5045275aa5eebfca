import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, randomBytes } from '@noble/hashes/utils.js';

export const pinIterations = 200_000;
const minIterations = 100_000;
const maxIterations = 2_000_000;
const hashPrefix = 'p2$';

/** Keeps only the digits of an entry. */
export function pinDigits(entry: string): string {
  return entry.replace(/\D/g, '');
}

/** 16 random bytes as 32 lower-case hexadecimal digits. */
export function newSalt(): string {
  return bytesToHex(randomBytes(16));
}

async function pbkdf2Hex(pin: string, salt: string, iterations: number): Promise<string> {
  const encoder = new TextEncoder();
  const material = await crypto.subtle.importKey('raw', encoder.encode(pin), 'PBKDF2', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: encoder.encode(salt), iterations }, material, 256);
  return bytesToHex(new Uint8Array(bits));
}

/** "p2$" + iterations + "$" + PBKDF2-HMAC-SHA-256 of the PIN digits over the salt text. */
export async function hashPin(pin: string, salt: string, iterations = pinIterations): Promise<string> {
  return `${hashPrefix}${String(iterations)}$${await pbkdf2Hex(pin, salt, iterations)}`;
}

/** The iteration count of a "p2$" record, or null when it is missing or outside the accepted range. */
export function storedIterations(stored: string): number | null {
  const match = /^p2\$(\d{1,7})\$[0-9a-f]{64}$/.exec(stored);
  if (match === null) return null;
  const iterations = Number(match[1]);
  return iterations >= minIterations && iterations <= maxIterations ? iterations : null;
}

export interface PinCheck {
  match: boolean;
  /** The record is the older bare SHA-256 form and should be replaced. */
  legacy: boolean;
}

/** Compares a PIN (digits only) with a stored record of either form. */
export async function checkPin(pin: string, salt: string, stored: string): Promise<PinCheck> {
  if (stored.startsWith(hashPrefix)) {
    const iterations = storedIterations(stored);
    if (iterations === null) return { match: false, legacy: false };
    return { match: (await hashPin(pin, salt, iterations)) === stored, legacy: false };
  }
  const legacy = bytesToHex(sha256(new TextEncoder().encode(`${salt}:${pin}`)));
  return { match: legacy === stored.toLowerCase(), legacy: true };
}
