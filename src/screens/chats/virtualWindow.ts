/** Rows stacked in order: their keys and heights, the top of each (prefix sums), and the whole height. */
export interface StackLayout {
  keys: readonly string[];
  heights: readonly number[];
  tops: readonly number[];
  total: number;
}

export function stackLayout(keys: readonly string[], heights: readonly number[]): StackLayout {
  return withTops(keys, heights, [], 0);
}

/** Tops from `from` on; the ones before it are taken from `tops` as they are. */
function withTops(keys: readonly string[], heights: readonly number[], tops: readonly number[], from: number): StackLayout {
  const next = tops.slice(0, from);
  let total = from === 0 ? 0 : next[from - 1]! + heights[from - 1]!;
  for (let index = from; index < heights.length; index += 1) {
    next.push(total);
    total += heights[index]!;
  }
  return { keys, heights, tops: next, total };
}

/**
 * The index of `key` in `keys`, searched outwards from `near` (where it was before the list changed),
 * so a row found again after a page was added above or below costs about the page's size; -1 when absent.
 */
export function indexNear(keys: readonly string[], key: string, near: number): number {
  if (keys.length === 0) return -1;
  const from = Math.min(Math.max(near, 0), keys.length - 1);
  const reach = Math.max(from, keys.length - 1 - from);
  for (let distance = 0; distance <= reach; distance += 1) {
    if (keys[from + distance] === key) return from + distance;
    if (distance > 0 && keys[from - distance] === key) return from - distance;
  }
  return -1;
}

/** How many keys the two lists share at the start, and then at the end. */
function sharedEnds(before: readonly string[], after: readonly string[]): { head: number; tail: number } {
  const shortest = Math.min(before.length, after.length);
  let head = 0;
  while (head < shortest && before[head] === after[head]) head += 1;
  let tail = 0;
  while (tail < shortest - head && before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail += 1;
  return { head, tail };
}

/**
 * The layout of `keys` made from `previous`: rows kept at the start and at the end keep their heights,
 * the rows between them and the `remeasured` ones (key to where it was drawn) take `heightOf`, and the
 * tops are summed again only from the first row whose height or place changed. Answers `previous`
 * itself when nothing changed.
 */
export function relayout(previous: StackLayout, keys: readonly string[], heightOf: (index: number) => number, remeasured: ReadonlyMap<string, number>): StackLayout {
  const before = previous.keys;
  const { head, tail } = before === keys ? { head: keys.length, tail: 0 } : sharedEnds(before, keys);
  const same = head === keys.length && before.length === keys.length;
  let heights: number[] | null = null;
  if (!same) {
    heights = previous.heights.slice(0, head);
    for (let index = head; index < keys.length - tail; index += 1) heights.push(heightOf(index));
    for (let index = before.length - tail; index < before.length; index += 1) heights.push(previous.heights[index]!);
  }
  let first = head;
  for (const [key, near] of remeasured) {
    const index = indexNear(keys, key, near);
    // Rows between the kept ends were sized just now.
    if (index < 0 || (index >= head && index < keys.length - tail)) continue;
    const height = heightOf(index);
    if (height === (heights ?? previous.heights)[index]) continue;
    heights ??= previous.heights.slice();
    heights[index] = height;
    first = Math.min(first, index);
  }
  if (heights === null) return before === keys ? previous : { ...previous, keys };
  return withTops(keys, heights, previous.tops, first);
}

/** The first row whose bottom lies below `y` (binary search); the row count when none does. */
export function rowAt(layout: StackLayout, y: number): number {
  return firstWhere(layout.heights.length, (index) => layout.tops[index]! + layout.heights[index]! > y);
}

/** The first index in [0, count) where `test` holds, for a `test` that holds from some index on; `count` when none. */
function firstWhere(count: number, test: (index: number) => boolean): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (test(middle)) high = middle;
    else low = middle + 1;
  }
  return low;
}

/** The rows [start, end) to draw for a viewport at `scrollTop`, with `overscan` pixels drawn on each side. */
export function visibleRows(layout: StackLayout, scrollTop: number, viewport: number, overscan: number): { start: number; end: number } {
  const start = rowAt(layout, Math.max(0, scrollTop - overscan));
  const bottom = scrollTop + viewport + overscan;
  const end = start + firstWhere(layout.tops.length - start, (offset) => layout.tops[start + offset]! >= bottom);
  return { start, end };
}

/** A row in view: its key, its index when seen, and its top minus the scroll position. */
export interface Anchor {
  key: string;
  index: number;
  offset: number;
}

/** The rows overlapping the view at `scrollTop` (at least the one under it), as anchors. */
export function anchorsInView(layout: StackLayout, scrollTop: number, viewport: number): Anchor[] {
  const { keys, tops } = layout;
  const anchors: Anchor[] = [];
  for (let index = rowAt(layout, scrollTop); index < keys.length; index += 1) {
    if (anchors.length > 0 && tops[index]! >= scrollTop + viewport) break;
    anchors.push({ key: keys[index]!, index, offset: tops[index]! - scrollTop });
  }
  return anchors;
}

/**
 * The scroll position that keeps the reader's rows still after the list changed to `layout`, or null
 * when none of them is left. The first anchor that moved down the list wins, since rows were added
 * above it: a page loaded under rows that stay at the start (a banner, a day line) must not leave the
 * view at the start. Otherwise the first anchor still listed stays put.
 */
export function anchoredScrollTop(anchors: readonly Anchor[], layout: StackLayout): number | null {
  let kept: number | null = null;
  for (const anchor of anchors) {
    const index = indexNear(layout.keys, anchor.key, anchor.index);
    if (index < 0) continue;
    const wanted = layout.tops[index]! - anchor.offset;
    if (index > anchor.index) return wanted;
    kept ??= wanted;
  }
  return kept;
}
