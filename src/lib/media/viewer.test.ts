import { describe, expect, it } from 'vitest';
import { reactionBody } from '../messages/metaBodies';
import { at, message, uuid } from '../messages/testing/messages';
import { clampPan, galleryOf, zoomBy } from './viewer';

describe('galleryOf', () => {
  it('steps through the visible photos in timeline order', () => {
    const photo = (id: string, seq: number, fields = {}) => message({ id, seq, kind: 'image', body: `/v1/media/${uuid(id)}`, created_at: at(seq), ...fields });
    const list = [
      photo('third', 5),
      photo('first', 1),
      message({ id: 'text', seq: 2, body: 'merhaba', created_at: at(2) }),
      photo('deleted', 3, { deleted_at: at(4) }),
      message({ id: 'video', seq: 4, kind: 'video', body: `/v1/media/${uuid('video')}`, created_at: at(4) }),
      message({ id: 'react', seq: 6, kind: 'reaction', body: reactionBody(uuid('first'), '👍'), created_at: at(6) }),
      photo('second', 4),
    ];
    expect(galleryOf(list).map((m) => m.id)).toEqual(['first', 'second', 'third'].map(uuid));
  });
});

describe('viewer zoom and pan', () => {
  it.each([
    [1, 1.5, 1.5],
    [3, 1.5, 4],
    [1, 1 / 1.5, 1],
    [4, 2, 4],
  ])('zooming %d× by %d gives %d×', (scale, factor, expected) => {
    expect(zoomBy(scale, factor)).toBe(expected);
  });

  const box = { width: 800, height: 600 };
  it.each([
    ['a photo at 1× stays centred', { x: 120, y: -40 }, 1, { x: 0, y: 0 }],
    ['within reach at 2×', { x: 120, y: -40 }, 2, { x: 120, y: -40 }],
    ['held at the edge at 2×', { x: 900, y: -900 }, 2, { x: 400, y: -300 }],
    ['further at 4×', { x: 2000, y: 2000 }, 4, { x: 1200, y: 900 }],
  ])('%s', (_name, offset, scale, expected) => {
    expect(clampPan(offset, scale, box)).toEqual(expected);
  });
});
