import { readCodeText } from '../qr/codeText';
import { concatBytes, fromBase64 } from './bytes';
import { sha256 } from './primitives';

const DIGITS = 60;
const GROUP = 5;
export const SAFETY_LINK_PREFIX = 'tavu://safety?fp=';

function plainOrder(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The 60-digit number for two identity keys, the same whichever side computes it. */
export function compactSafetyNumber(identityA: string, identityB: string): string {
  const [first, second] = [identityA, identityB].sort(plainOrder);
  return safetyDigits(sha256(concatBytes(fromBase64(first ?? '') ?? new Uint8Array(), fromBase64(second ?? '') ?? new Uint8Array())));
}

/** The hash as one big-endian integer in decimal, left-padded to 60 digits, most significant 60 kept. */
export function safetyDigits(hash: Uint8Array): string {
  const value = hash.reduce((acc, byte) => (acc << 8n) | BigInt(byte), 0n);
  return value.toString(10).padStart(DIGITS, '0').slice(0, DIGITS);
}

export function groupDigits(compact: string): string {
  return compact.match(new RegExp(`.{1,${GROUP}}`, 'g'))?.join(' ') ?? '';
}

export function safetyNumber(identityA: string, identityB: string): string {
  return groupDigits(compactSafetyNumber(identityA, identityB));
}

export function safetyLink(compact: string): string {
  return SAFETY_LINK_PREFIX + encodeURIComponent(compact);
}

/** Whether a scanned text (a safety link or address, or the bare digits) shows the same number. */
export function scanMatches(scanned: string, compact: string): boolean {
  const text = scanned.trim();
  if (text === safetyLink(compact) || text.replace(/\s+/g, '') === compact) return true;
  const read = readCodeText(text);
  return read.kind === 'safety' && read.fingerprint === compact;
}
