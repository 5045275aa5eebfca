/** Tops of rows stacked in order, and the height of the whole stack. */
export interface StackLayout {
  tops: number[];
  total: number;
}

export function stackLayout(heights: readonly number[]): StackLayout {
  const tops = new Array<number>(heights.length);
  let total = 0;
  heights.forEach((height, index) => {
    tops[index] = total;
    total += height;
  });
  return { tops, total };
}

/** The first row whose bottom lies below `y` (binary search); the row count when none does. */
export function rowAt(layout: StackLayout, heights: readonly number[], y: number): number {
  let low = 0;
  let high = heights.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (layout.tops[middle]! + heights[middle]! <= y) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** The rows [start, end) to draw for a viewport at `scrollTop`, with `overscan` pixels drawn on each side. */
export function visibleRows(layout: StackLayout, heights: readonly number[], scrollTop: number, viewport: number, overscan: number): { start: number; end: number } {
  const start = rowAt(layout, heights, Math.max(0, scrollTop - overscan));
  let end = start;
  const bottom = scrollTop + viewport + overscan;
  while (end < heights.length && layout.tops[end]! < bottom) end += 1;
  return { start, end };
}

/** A row in view: its key, its index when seen, and its top minus the scroll position. */
export interface Anchor {
  key: string;
  index: number;
  offset: number;
}

/** The rows overlapping the view at `scrollTop` (at least the one under it), as anchors. */
export function anchorsInView(layout: StackLayout, heights: readonly number[], keys: readonly string[], scrollTop: number, viewport: number): Anchor[] {
  const anchors: Anchor[] = [];
  for (let index = rowAt(layout, heights, scrollTop); index < keys.length; index += 1) {
    if (anchors.length > 0 && layout.tops[index]! >= scrollTop + viewport) break;
    anchors.push({ key: keys[index]!, index, offset: layout.tops[index]! - scrollTop });
  }
  return anchors;
}

/**
 * The scroll position that keeps the reader's rows still after the list changed, or null when none of
 * them is left. The first anchor that moved down the list wins, since rows were added above it: a page
 * loaded under rows that stay at the start (a banner, a day line) must not leave the view at the start.
 * Otherwise the first anchor still listed stays put.
 */
export function anchoredScrollTop(anchors: readonly Anchor[], indexOf: ReadonlyMap<string, number>, tops: readonly number[]): number | null {
  let kept: number | null = null;
  for (const anchor of anchors) {
    const index = indexOf.get(anchor.key);
    if (index === undefined) continue;
    const wanted = tops[index]! - anchor.offset;
    if (index > anchor.index) return wanted;
    kept ??= wanted;
  }
  return kept;
}
