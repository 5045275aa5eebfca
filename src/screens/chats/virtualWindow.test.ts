import { describe, expect, it } from 'vitest';
import { anchoredScrollTop, anchorsInView, rowAt, stackLayout, visibleRows } from './virtualWindow';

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

  it('anchors the rows overlapping the view, at least the one under it', () => {
    const keys = ['a', 'b', 'c', 'd'];
    expect(anchorsInView(layout, heights, keys, 15, 20)).toEqual([
      { key: 'b', index: 1, offset: -5 },
      { key: 'c', index: 2, offset: 15 },
    ]);
    expect(anchorsInView(layout, heights, keys, 70, 0)).toEqual([{ key: 'd', index: 3, offset: -10 }]);
  });

  // Seen: banner at 0 (10 px), day at 10 (10 px), m1 at 20 (10 px), read from scrollTop 0.
  const seen = anchorsInView(stackLayout([10, 10, 10]), [10, 10, 10], ['banner', 'day', 'm1'], 0, 30);
  it.each([
    { name: 'a page under rows that stay first follows the rows it pushed down', keys: ['banner', 'day', 'p1', 'p2', 'm1'], wanted: 20 },
    { name: 'rows grown above keep the first row still', keys: ['banner', 'day', 'm1'], heights: [40, 10, 10], wanted: 0 },
    { name: 'a removed first row passes to the next', keys: ['day', 'm1'], wanted: -10 },
    { name: 'none left', keys: ['other'], wanted: null },
  ])('keeps the reader in place: $name', ({ keys, heights: sizes, wanted }) => {
    const laid = stackLayout(sizes ?? keys.map(() => 10));
    expect(anchoredScrollTop(seen, new Map(keys.map((key, index) => [key, index])), laid.tops)).toBe(wanted);
  });
});
