import { describe, expect, it } from 'vitest';
import { setUploadLimitFrom, uploadLimitBytes } from './uploadLimit';

const twoGiB = 2_147_483_648;

describe('the upload limit', () => {
  it.each<[string, unknown, number]>([
    ['a positive file_bytes', { plus: { file_bytes: 5_000_000_000 } }, 5_000_000_000],
    ['no plus', {}, twoGiB],
    ['zero', { plus: { file_bytes: 0 } }, twoGiB],
    ['a text', { plus: { file_bytes: 'lots' } }, twoGiB],
    ['a failed request', null, twoGiB],
  ])('reads %s', (_name, me, expected) => {
    setUploadLimitFrom('u1', { plus: { file_bytes: 9 } });
    setUploadLimitFrom('u1', me);
    expect(uploadLimitBytes('u1')).toBe(expected);
  });

  it('belongs to the account it was read for', () => {
    setUploadLimitFrom('u1', { plus: { file_bytes: 5_000_000_000 } });
    expect(uploadLimitBytes('u2')).toBe(twoGiB);
    expect(uploadLimitBytes('u1')).toBe(5_000_000_000);
  });
});
