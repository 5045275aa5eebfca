import { describe, expect, it } from 'vitest';
import { descriptorText, mediaIdOf, newDescriptor, parseDescriptor } from './reference';

const id = '0b6a3c1e-7f2d-4c55-9a1b-2f3e4d5c6b7a';
const key = btoa('k'.repeat(32));
const valid = { wm: 1, url: `/v1/media/${id}`, k: key, t: 'image/png', n: 'kedi.png', s: 1234 };
const text = (fields: Record<string, unknown>) => JSON.stringify(fields);

describe('media references', () => {
  it.each([
    [`/v1/media/${id}`, id],
    [`https://x.example/v1/media/${id.toUpperCase()}?t=1`, id],
    [`${id} then 1b6a3c1e-7f2d-4c55-9a1b-2f3e4d5c6b7a`, id],
    ['/v1/media/not-an-id', null],
  ])('%s names %s', (reference, expected) => {
    expect(mediaIdOf(reference)).toBe(expected);
  });
});

describe('encrypted-media descriptors', () => {
  it('writes its keys in the fixed order and reads them back', () => {
    const written = newDescriptor(`/v1/media/${id}`, new Uint8Array(32).fill(7), 'video/mp4', 'a.mp4', 0);
    expect(Object.keys(JSON.parse(written))).toEqual(['wm', 'url', 'k', 't', 'n', 's']);
    expect(parseDescriptor(written)).toMatchObject({ url: `/v1/media/${id}`, t: 'video/mp4', n: 'a.mp4', s: 0 });
  });

  it('cuts the type to 100 and the name to 255 characters', () => {
    const read = parseDescriptor(descriptorText({ ...valid, t: 't'.repeat(150), n: 'n'.repeat(300) }));
    expect(read?.t).toHaveLength(100);
    expect(read?.n).toHaveLength(255);
  });

  it.each<[string, string]>([
    ['the accepted form', text(valid)],
    ['an upper-case media id', text({ ...valid, url: `/v1/media/${id.toUpperCase()}` })],
    ['the largest size', text({ ...valid, s: 4000 * 1024 * 1024 })],
  ])('accepts %s', (_name, body) => {
    expect(parseDescriptor(body)).not.toBeNull();
  });

  it.each<[string, string]>([
    ['leading blank', ` ${text(valid)}`],
    ['over 2 048 characters', text({ ...valid, n: 'n'.repeat(2100) })],
    ['not JSON', '{wm: 1}'],
    ['an array', '[1]'],
    ['wm 2', text({ ...valid, wm: 2 })],
    ['wm as text', text({ ...valid, wm: '1' })],
    ['a url with more after the id', text({ ...valid, url: `/v1/media/${id}/x` })],
    ['a url on another path', text({ ...valid, url: `/v1/files/${id}` })],
    ['an absolute url', text({ ...valid, url: `https://evil.example/v1/media/${id}` })],
    ['a fractional size', text({ ...valid, s: 1.5 })],
    ['a negative size', text({ ...valid, s: -1 })],
    ['a size over 4 000 MiB', text({ ...valid, s: 4000 * 1024 * 1024 + 1 })],
    ['a size as text', text({ ...valid, s: '12' })],
    ['a 31-byte key', text({ ...valid, k: btoa('k'.repeat(31)) })],
    ['a 33-byte key', text({ ...valid, k: btoa('k'.repeat(33)) })],
    ['a key without padding', text({ ...valid, k: btoa('k'.repeat(32)).replace(/=+$/, '') })],
    ['a missing name', text({ ...valid, n: undefined })],
    ['a type that is not text', text({ ...valid, t: 5 })],
  ])('refuses %s', (_name, body) => {
    expect(parseDescriptor(body)).toBeNull();
  });
});
