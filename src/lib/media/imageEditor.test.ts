import { describe, expect, it } from 'vitest';
import { brushRadius, defaultBrush, editedName, pixelate, pixelateArea, pixelBlock, type Pixels, rotateClockwise, UndoStack, workingSize } from './imageEditor';

/** A picture whose every pixel has its own colour, so any change shows. */
function gradient(width: number, height: number): Pixels {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; i++) data.set([i % 251, (i * 7) % 253, (i * 13) % 255, 200], i * 4);
  return { width, height, data };
}

const pixel = (p: Pixels, x: number, y: number) => Array.from(p.data.subarray((y * p.width + x) * 4, (y * p.width + x) * 4 + 4));

describe('image editor geometry', () => {
  it.each([
    [4000, 3000, 1920, 1440],
    [800, 600, 800, 600],
    [3000, 4000, 1440, 1920],
    [5000, 1, 1920, 1],
  ])('edits a %i × %i photo at %i × %i', (width, height, w, h) => {
    expect(workingSize(width, height)).toEqual({ width: w, height: h });
  });

  it.each([
    [1920, 84],
    [640, 28],
    [320, 28],
  ])('a %i px wide picture gets a default brush of radius %i', (width, radius) => {
    expect(brushRadius(defaultBrush, width)).toBe(radius);
  });

  it.each([
    [300, 300, 10],
    [1920, 1440, 30],
  ])('a %i × %i picture pixelates in blocks of %i', (width, height, block) => {
    expect(pixelBlock(width, height)).toBe(block);
  });

  it.each([
    ['inside', 50, 50, 10, { left: 40, top: 40, width: 20, height: 20 }],
    ['at the corner', 0, 0, 10, { left: 0, top: 0, width: 10, height: 10 }],
    ['half-pixel centre', 10.5, 10.5, 3, { left: 7, top: 7, width: 7, height: 7 }],
    ['outside', -30, 20, 10, null],
  ])('the pixelated square %s', (_name, x, y, radius, area) => {
    expect(pixelateArea(100, 100, x, y, radius)).toEqual(area);
  });
});

describe('pixelate', () => {
  it('averages the blocks within reach and keeps transparency', () => {
    const picture = gradient(20, 20);
    const alpha = Array.from(picture.data.filter((_, i) => i % 4 === 3));
    pixelate(picture, { left: 0, top: 0 }, 5, 5, 6, 10);
    // The top-left block (centre 5, 5) is one colour now: the rounded average of its pixels.
    const block = Array.from({ length: 100 }, (_, i) => pixel(gradient(20, 20), i % 10, Math.floor(i / 10)));
    const average = [0, 1, 2].map((c) => Math.round(block.reduce((sum, p) => sum + p[c]!, 0) / 100));
    expect(pixel(picture, 0, 0).slice(0, 3)).toEqual(average);
    expect(pixel(picture, 9, 9).slice(0, 3)).toEqual(average);
    // Blocks whose centre lies beyond the radius are left alone.
    expect(pixel(picture, 15, 15)).toEqual(pixel(gradient(20, 20), 15, 15));
    expect(Array.from(picture.data.filter((_, i) => i % 4 === 3))).toEqual(alpha);
  });

  it('at the corner of the picture changes only pixels inside it', () => {
    const picture = gradient(40, 30);
    const area = pixelateArea(40, 30, 39, 29, 12)!;
    const square: Pixels = { width: area.width, height: area.height, data: new Uint8ClampedArray(area.width * area.height * 4) };
    for (let row = 0; row < area.height; row++) square.data.set(picture.data.subarray(((area.top + row) * 40 + area.left) * 4, ((area.top + row) * 40 + area.left + area.width) * 4), row * area.width * 4);
    pixelate(square, area, 39, 29, 12, 10);
    expect([area.left + area.width, area.top + area.height]).toEqual([40, 30]);
    expect(square.data).not.toEqual(gradient(area.width, area.height).data);
  });
});

describe('rotate and undo', () => {
  it('turns a picture clockwise', () => {
    const picture = gradient(3, 2);
    const turned = rotateClockwise(picture);
    expect([turned.width, turned.height]).toEqual([2, 3]);
    // The top-left pixel goes to the top-right, the bottom-left to the top-left.
    expect(pixel(turned, 1, 0)).toEqual(pixel(picture, 0, 0));
    expect(pixel(turned, 0, 0)).toEqual(pixel(picture, 0, 1));
    expect(rotateClockwise(rotateClockwise(rotateClockwise(rotateClockwise(picture))))).toEqual(picture);
  });

  it('sixteen strokes and sixteen undos stop at the state after the first stroke', () => {
    const undo = new UndoStack<number>();
    let state = 0;
    for (let stroke = 1; stroke <= 16; stroke++) {
      undo.push(state);
      state = stroke;
    }
    for (let i = 0; i < 16; i++) state = undo.pop() ?? state;
    expect([state, undo.depth]).toEqual([1, 0]);
  });

  it('rotating twice and undoing once leaves the picture rotated once', () => {
    const undo = new UndoStack<Pixels>();
    let picture = gradient(4, 2);
    for (let turn = 0; turn < 2; turn++) {
      undo.push(picture);
      picture = rotateClockwise(picture);
    }
    picture = undo.pop()!;
    expect(picture).toEqual(rotateClockwise(gradient(4, 2)));
    expect([picture.width, picture.height]).toEqual([2, 4]);
  });
});

describe('editedName', () => {
  it.each([
    ['tatil.png', 'tatil-edited.jpg'],
    ['IMG_1.HEIC', 'IMG_1-edited.jpg'],
    ['.png', 'photo-edited.jpg'],
    ['adsız', 'adsız-edited.jpg'],
  ])('%s becomes %s', (name, edited) => {
    expect(editedName(name)).toBe(edited);
  });
});
