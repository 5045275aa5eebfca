import { describe, expect, it } from 'vitest';
import { toBase64 } from './bytes';
import { compactSafetyNumber, safetyDigits, safetyLink, safetyNumber, scanMatches } from './safetyNumber';

const key = (byte: number) => toBase64(new Uint8Array(32).fill(byte));
const A = key(1);
const B = key(2);

describe('safety number', () => {
  it('is 12 groups of 5 digits and the same for both orders', () => {
    const text = safetyNumber(A, B);
    expect(text).toMatch(/^\d{5}( \d{5}){11}$/);
    expect(safetyNumber(B, A)).toBe(text);
  });

  it.each([
    ['a one', [...new Uint8Array(31), 1], '0'.repeat(59) + '1'],
    ['2^64', [...new Uint8Array(23), 1, ...new Uint8Array(8)], '18446744073709551616'.padStart(60, '0')],
    ['all ones keeps the top 60 of 78 digits', new Array(32).fill(255), (2n ** 256n - 1n).toString().slice(0, 60)],
  ])('turns a hash of %s into digits', (_case, hash, digits) => {
    expect(safetyDigits(new Uint8Array(hash))).toBe(digits);
  });

  const compact = compactSafetyNumber(A, B);
  it.each([
    ['the link', safetyLink(compact), true],
    ['the grouped digits', safetyNumber(A, B), true],
    ['the bare digits', compact, true],
    ['a link with n', `tavu://safety?n=${compact}`, true],
    ['a web safety address', `https://example.test/safety?fp=${compact}`, true],
    ['another number', safetyLink(compactSafetyNumber(A, key(3))), false],
    ['a short fp', 'tavu://safety?fp=12345', false],
    ['another link', `tavu://link?fp=${compact}`, false],
  ])('scanning %s matches: %s', (_case, scanned, expected) => {
    expect(scanMatches(scanned, compact)).toBe(expected);
  });
});
