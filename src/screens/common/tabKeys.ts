/**
 * The tab a key moves to in a row of `count` tabs, from the one at `index`: the arrows step and wrap
 * (mirrored in right-to-left text), Home and End go to the ends; null for any other key.
 */
export function tabIndexForKey(key: string, index: number, count: number, rtl = false): number | null {
  if (count === 0) return null;
  const step = { ArrowRight: rtl ? -1 : 1, ArrowLeft: rtl ? 1 : -1 }[key];
  if (step !== undefined) return (index + step + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}

/** Whether the element lays out right to left. */
export function isRtl(element: Element): boolean {
  return getComputedStyle(element).direction === 'rtl';
}
