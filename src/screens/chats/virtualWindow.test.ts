import { describe, expect, it } from 'vitest';
import { anchoredScrollTop, anchorsInView, indexNear, relayout, rowAt, stackLayout, visibleRows } from './virtualWindow';

const abcd = ['a', 'b', 'c', 'd'];
const layout = stackLayout(abcd, [10, 20, 30, 40]);

describe('the virtual window', () => {
  it('stacks rows', () => {
    expect(layout).toEqual({ keys: abcd, heights: [10, 20, 30, 40], tops: [0, 10, 30, 60], total: 100 });
    expect(stackLayout([], [])).toEqual({ keys: [], heights: [], tops: [], total: 0 });
  });

  it.each([
    [0, 0],
    [9.5, 0],
    [10, 1],
    [59, 2],
    [99, 3],
    [100, 4],
  ])('finds the row under y = %d', (y, row) => {
    expect(rowAt(layout, y)).toBe(row);
  });

  it.each([
    { name: 'at the top', scrollTop: 0, viewport: 15, overscan: 0, rows: { start: 0, end: 2 } },
    { name: 'in the middle', scrollTop: 35, viewport: 10, overscan: 0, rows: { start: 2, end: 3 } },
    { name: 'with overscan', scrollTop: 35, viewport: 10, overscan: 20, rows: { start: 1, end: 4 } },
    { name: 'at the bottom', scrollTop: 90, viewport: 10, overscan: 0, rows: { start: 3, end: 4 } },
    { name: 'overscan past both ends', scrollTop: 50, viewport: 10, overscan: 100, rows: { start: 0, end: 4 } },
    { name: 'past the end', scrollTop: 200, viewport: 10, overscan: 0, rows: { start: 4, end: 4 } },
  ])('draws only the rows in view plus the overscan: $name', ({ scrollTop, viewport, overscan, rows }) => {
    expect(visibleRows(layout, scrollTop, viewport, overscan)).toEqual(rows);
  });

  it('draws nothing of an empty list', () => {
    expect(visibleRows(stackLayout([], []), 0, 800, 600)).toEqual({ start: 0, end: 0 });
  });

  it('draws a few dozen of 10 000 rows', () => {
    const many = new Array<number>(10_000).fill(48);
    const rows = visibleRows(stackLayout(many.map(String), many), 48 * 5_000, 800, 400);
    expect(rows).toEqual({ start: 5_000 - 9, end: 5_000 + 25 });
  });

  it.each([
    { name: 'where it was', keys: abcd, key: 'b', near: 1, index: 1 },
    { name: 'moved down by a page', keys: ['x', 'y', 'z', ...abcd], key: 'b', near: 1, index: 4 },
    { name: 'moved up', keys: ['c', 'd'], key: 'd', near: 3, index: 1 },
    { name: 'a hint past the end', keys: abcd, key: 'a', near: 40, index: 0 },
    { name: 'a hint before the start', keys: abcd, key: 'd', near: -3, index: 3 },
    { name: 'gone', keys: abcd, key: 'e', near: 2, index: -1 },
    { name: 'an empty list', keys: [], key: 'a', near: 0, index: -1 },
  ])('finds a row again: $name', ({ keys, key, near, index }) => {
    expect(indexNear(keys, key, near)).toBe(index);
  });
});

describe('laying out again only what changed', () => {
  const sizes: Record<string, number> = { a: 10, b: 20, c: 30, d: 40, e: 50, x: 5, y: 7 };

  it.each([
    { name: 'a row appended', keys: ['a', 'b', 'c', 'd', 'e'], asked: ['e'] },
    { name: 'a page prepended', keys: ['x', 'y', 'a', 'b', 'c', 'd'], asked: ['x', 'y'] },
    { name: 'a page prepended under a row that stays first', keys: ['a', 'x', 'y', 'b', 'c', 'd'], asked: ['x', 'y'] },
    { name: 'rows added at both ends at once, all sized again', keys: ['x', 'a', 'b', 'c', 'd', 'y'], asked: ['x', 'a', 'b', 'c', 'd', 'y'] },
    { name: 'a row removed in the middle', keys: ['a', 'b', 'd'], asked: [] },
    { name: 'a row replaced in the middle', keys: ['a', 'e', 'c', 'd'], asked: ['e'] },
    { name: 'the same rows in a new list', keys: [...abcd], asked: [] },
    { name: 'every row gone', keys: [], asked: [] },
    { name: 'a measured row grown in the middle', keys: abcd, remeasured: { b: 1 }, resized: { b: 25 }, asked: ['b'] },
    { name: 'a measured row grown, seen before a page came above', keys: ['x', 'y', 'a', 'b', 'c', 'd'], remeasured: { c: 2 }, resized: { c: 31 }, asked: ['x', 'y', 'c'] },
    { name: 'a measured row that left the list', keys: ['a', 'b', 'd'], remeasured: { c: 2 }, resized: { c: 99 }, asked: [] },
    { name: 'a new row measured in the same turn', keys: ['a', 'b', 'c', 'd', 'e'], remeasured: { e: 4 }, resized: { e: 60 }, asked: ['e'] },
  ])('$name', ({ keys, remeasured, resized, asked }) => {
    const height = (key: string) => resized?.[key as keyof typeof resized] ?? sizes[key]!;
    const askedFor: string[] = [];
    const next = relayout(layout, keys, (index) => (askedFor.push(keys[index]!), height(keys[index]!)), new Map(Object.entries(remeasured ?? {})));
    expect(next).toEqual(stackLayout(keys, keys.map(height)));
    expect(askedFor).toEqual(asked);
  });

  it('lays out an empty list and then its first rows', () => {
    const empty = stackLayout([], []);
    expect(relayout(empty, empty.keys, () => 1, new Map())).toBe(empty);
    expect(relayout(empty, ['a', 'b'], (index) => [3, 4][index]!, new Map())).toEqual(stackLayout(['a', 'b'], [3, 4]));
  });

  it.each([
    { name: 'nothing changed', remeasured: new Map<string, number>() },
    { name: 'a row measured at the height it already had', remeasured: new Map([['c', 2]]) },
  ])('keeps the layout when $name', ({ remeasured }) => {
    expect(relayout(layout, abcd, (index) => layout.heights[index]!, remeasured)).toBe(layout);
  });
});

describe('keeping the reader in place', () => {
  it('anchors the rows overlapping the view, at least the one under it', () => {
    expect(anchorsInView(layout, 15, 20)).toEqual([
      { key: 'b', index: 1, offset: -5 },
      { key: 'c', index: 2, offset: 15 },
    ]);
    expect(anchorsInView(layout, 70, 0)).toEqual([{ key: 'd', index: 3, offset: -10 }]);
    expect(anchorsInView(stackLayout([], []), 0, 100)).toEqual([]);
  });

  // Seen: banner at 0 (10 px), day at 10 (10 px), m1 at 20 (10 px), read from scrollTop 0.
  const seen = anchorsInView(stackLayout(['banner', 'day', 'm1'], [10, 10, 10]), 0, 30);
  it.each([
    { name: 'a page under rows that stay first follows the rows it pushed down', keys: ['banner', 'day', 'p1', 'p2', 'm1'], wanted: 20 },
    { name: 'rows grown above keep the first row still', keys: ['banner', 'day', 'm1'], heights: [40, 10, 10], wanted: 0 },
    { name: 'a removed first row passes to the next', keys: ['day', 'm1'], wanted: -10 },
    { name: 'none left', keys: ['other'], wanted: null },
    { name: 'an empty list', keys: [], wanted: null },
  ])('$name', ({ keys, heights, wanted }) => {
    expect(anchoredScrollTop(seen, stackLayout(keys, heights ?? keys.map(() => 10)))).toBe(wanted);
  });
});
