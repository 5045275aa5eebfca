import { describe, expect, it } from 'vitest';
import { decodeBase64 } from './base64';

describe('decodeBase64', () => {
  it.each([
    ['', []],
    ['AA==', [0]],
    ['AAE=', [0, 1]],
    ['AAEC', [0, 1, 2]],
    ['+/8=', [0xfb, 0xff]],
    ['3q2+7w==', [0xde, 0xad, 0xbe, 0xef]],
  ])('decodes %j', (text, bytes) => {
    expect(decodeBase64(text)).toEqual(new Uint8Array(bytes));
  });

  it.each([
    ['missing padding', 'AA'],
    ['too much padding', 'AA==='],
    ['padding in the middle', 'AA==AAAA'],
    ['url-safe alphabet', '-_8='],
    ['whitespace', 'AAEC AAEC'],
    ['trailing newline', 'AAEC\n'],
    ['not base64 at all', 'anahtar yok!'],
    ['single character', 'A'],
  ])('refuses %s', (_case, text) => {
    expect(decodeBase64(text)).toBeNull();
  });
});
