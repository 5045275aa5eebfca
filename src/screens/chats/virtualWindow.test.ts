import { describe, expect, it } from 'vitest';
import { rowAt, stackLayout, visibleRows } from './virtualWindow';

describe('the virtual window', () => {
  const heights = [10, 20, 30, 40];
  const layout = stackLayout(heights);

  it('stacks rows', () => {
    expect(layout).toEqual({ tops: [0, 10, 30, 60], total: 100 });
  });

  it.each([
    [0, 0],
    [9.5, 0],
    [10, 1],
    [59, 2],
    [99, 3],
    [100, 4],
  ])('finds the row under y = %d', (y, row) => {
    expect(rowAt(layout, heights, y)).toBe(row);
  });

  it.each([
    { scrollTop: 0, viewport: 15, overscan: 0, rows: { start: 0, end: 2 } },
    { scrollTop: 35, viewport: 10, overscan: 0, rows: { start: 2, end: 3 } },
    { scrollTop: 35, viewport: 10, overscan: 20, rows: { start: 1, end: 4 } },
    { scrollTop: 200, viewport: 10, overscan: 0, rows: { start: 4, end: 4 } },
  ])('draws only the rows in view plus the overscan: $scrollTop/$viewport/$overscan', ({ scrollTop, viewport, overscan, rows }) => {
    expect(visibleRows(layout, heights, scrollTop, viewport, overscan)).toEqual(rows);
  });

  it('draws a few dozen of 10 000 rows', () => {
    const many = new Array<number>(10_000).fill(48);
    const rows = visibleRows(stackLayout(many), many, 48 * 5_000, 800, 400);
    expect(rows.end - rows.start).toBeLessThanOrEqual(36);
    expect(rows.start).toBe(5_000 - 9);
  });
});
