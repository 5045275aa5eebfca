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
