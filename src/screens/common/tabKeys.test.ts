import { describe, expect, it } from 'vitest';
import { tabIndexForKey } from './tabKeys';

describe('tab keys', () => {
  it.each([
    ['ArrowRight', 0, false, 1],
    ['ArrowRight', 2, false, 0],
    ['ArrowLeft', 0, false, 2],
    ['ArrowRight', 0, true, 2],
    ['ArrowLeft', 2, true, 0],
    ['Home', 2, false, 0],
    ['End', 0, false, 2],
    ['Enter', 1, false, null],
  ])('%s from tab %i (rtl %s) → %s', (key, index, rtl, next) => {
    expect(tabIndexForKey(key, index, 3, rtl)).toBe(next);
  });
});
