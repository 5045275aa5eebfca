import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import { readWallpaper, removeWallpaper, saveWallpaper, wallpaperSize } from './wallpaper';

describe('wallpaperSize', () => {
  it.each<[string, number, number, { width: number; height: number } | null]>([
    ['a small image keeps its size', 800, 600, { width: 800, height: 600 }],
    ['exactly the limit stays', 1280, 720, { width: 1280, height: 720 }],
    ['a wide image is cut to 1 280 wide', 4000, 3000, { width: 1280, height: 960 }],
    ['a tall image is cut to 1 280 high', 1000, 2560, { width: 500, height: 1280 }],
    ['a square', 2000, 2000, { width: 1280, height: 1280 }],
    ['sizes are rounded', 1281, 1000, { width: 1280, height: 999 }],
    ['a hairline keeps at least one pixel', 100_000, 10, { width: 1280, height: 1 }],
    ['an empty image is unusable', 0, 600, null],
    ['a size that is not a number is unusable', NaN, 600, null],
    ['an endless size is unusable', Infinity, 600, null],
  ])('%s', (_name, width, height, expected) => {
    expect(wallpaperSize(width, height)).toEqual(expected);
  });
});

describe('stored wallpaper', () => {
  let storage: MemoryStorage;
  beforeEach(() => {
    storage = new MemoryStorage();
    vi.stubGlobal('localStorage', storage);
  });
  const jpeg = 'data:image/jpeg;base64,/9j/4AAQSkZJRg==';

  it('is kept per user and conversation and removed again', () => {
    expect(saveWallpaper('me', 'c1', jpeg)).toBe(true);
    expect(storage.entries()).toEqual({ 'tavu.wallpaper.me.c1': jpeg });
    expect(readWallpaper('me', 'c1')).toBe(jpeg);
    expect(readWallpaper('me', 'c2')).toBeNull();
    expect(readWallpaper('other', 'c1')).toBeNull();
    removeWallpaper('me', 'c1');
    expect(readWallpaper('me', 'c1')).toBeNull();
  });

  it.each([
    ['another image type', 'data:image/png;base64,iVBORw0KGgo='],
    ['a web address', 'https://example.invalid/a.jpg'],
    ['text that would leave the CSS url()', 'data:image/jpeg;base64,AAAA") , url("https://example.invalid/x'],
    ['an empty payload', 'data:image/jpeg;base64,'],
  ])('ignores %s, whether stored or offered', (_name, value) => {
    storage.setItem('tavu.wallpaper.me.c1', value);
    expect(readWallpaper('me', 'c1')).toBeNull();
    expect(saveWallpaper('me', 'c2', value)).toBe(false);
    expect(storage.getItem('tavu.wallpaper.me.c2')).toBeNull();
  });

  it('reports a write the storage refused', () => {
    storage.failWrites = true;
    expect(saveWallpaper('me', 'c1', jpeg)).toBe(false);
    expect(readWallpaper('me', 'c1')).toBeNull();
  });
});
