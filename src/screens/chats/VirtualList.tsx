import { useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type Ref, type WheelEvent } from 'react';
import { anchoredScrollTop, anchorsInView, indexNear, relayout, type StackLayout, stackLayout, visibleRows } from './virtualWindow';

const overscanPx = 600;
const nearTopPx = 400;
const bottomSlackPx = 48;
const noRows = stackLayout([], []);

export interface VirtualListHandle {
  /** Scrolls the row into the middle of the view. */
  center(key: string): void;
  /** Scrolls to the newest row and keeps to it. */
  toBottom(): void;
}

/**
 * A scrolled list that draws only the rows in view plus an overscan, measuring each drawn row. It
 * keeps to the bottom while the reader is there, and otherwise keeps the rows in view still when
 * rows are added above them or change height. While the view is near the top it asks for older rows.
 */
export function VirtualList<T>({
  items,
  keyOf,
  estimate,
  render,
  onNearTop,
  label,
  handle,
}: {
  items: readonly T[];
  keyOf(item: T): string;
  estimate(item: T): number;
  render(item: T): ReactNode;
  onNearTop(): void;
  label: string;
  handle?: Ref<VirtualListHandle>;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const measured = useRef(new Map<string, number>());
  /** Rows measured anew since the last layout was made: key to the index it was drawn at. */
  const remeasured = useRef(new Map<string, number>());
  /** The newest layout made; the next one is derived from it, so only what changed is laid out again. */
  const laid = useRef(noRows);
  const [, setMeasureVersion] = useState(0);
  const [view, setView] = useState({ top: 0, height: 0 });
  const stick = useRef(true);
  /** The rows as last laid out: where the reader's scroll position points into until this render. */
  const seen = useRef<StackLayout | null>(null);
  /** The list (count, first and last key) onNearTop was last asked about. */
  const askedFor = useRef('');

  const keys = useMemo(() => items.map(keyOf), [items, keyOf]);
  const sizedAnew = remeasured.current;
  remeasured.current = new Map();
  const layout = relayout(laid.current, keys, (index) => measured.current.get(keys[index]!) ?? estimate(items[index]!), sizedAnew);
  laid.current = layout;
  const rows = visibleRows(layout, view.top, view.height || 800, overscanPx);
  const list = `${keys.length}\n${keys[0] ?? ''}\n${keys.at(-1) ?? ''}`;
  const askOlder = () => {
    askedFor.current = list;
    onNearTop();
  };

  const observer = useMemo(
    () =>
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver((entries) => {
            let changed = false;
            for (const entry of entries) {
              const { dataset, offsetHeight: height } = entry.target as HTMLElement;
              const key = dataset['rowKey'];
              if (key === undefined || height === 0 || measured.current.get(key) === height) continue;
              measured.current.set(key, height);
              remeasured.current.set(key, Number(dataset['rowIndex']));
              changed = true;
            }
            if (changed) setMeasureVersion((v) => v + 1);
          }),
    [],
  );
  useEffect(() => () => observer?.disconnect(), [observer]);

  const measure = useCallback(
    (element: HTMLDivElement | null) => {
      if (!element) return;
      // The observer reports the first size too, and re-renders when it differs from the estimate.
      observer?.observe(element);
      return () => observer?.unobserve(element);
    },
    [observer],
  );

  const readScroll = () => {
    const element = scroller.current;
    if (!element) return;
    stick.current = element.scrollHeight - element.scrollTop - element.clientHeight <= bottomSlackPx;
    setView({ top: element.scrollTop, height: element.clientHeight });
    if (element.scrollTop < nearTopPx) askOlder();
  };

  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    if (stick.current) {
      const bottom = Math.max(0, layout.total - element.clientHeight);
      if (Math.abs(element.scrollTop - bottom) > 1) element.scrollTop = bottom;
    } else if (seen.current && seen.current !== layout) {
      // The rows the reader saw, read at the current position: a scroll whose event has not come yet
      // counts too, so a render in between does not pull the view back.
      const wanted = anchoredScrollTop(anchorsInView(seen.current, element.scrollTop, element.clientHeight), layout);
      if (wanted !== null && Math.abs(element.scrollTop - wanted) > 1) element.scrollTop = wanted;
    }
    seen.current = layout;
    // Still near the top after the list changed (a short page, or the reader sits at 0, where no scroll
    // event comes): ask again. The same list is not asked about twice, so an idle render does nothing.
    if (element.scrollTop < nearTopPx && askedFor.current !== list) askOlder();
    if (view.height !== element.clientHeight || view.top !== element.scrollTop) setView({ top: element.scrollTop, height: element.clientHeight });
  });

  const wheel = (event: WheelEvent<HTMLDivElement>) => {
    // At the top a wheel turn upwards scrolls nothing, so no scroll event would ask for older rows.
    if (event.deltaY < 0 && event.currentTarget.scrollTop < nearTopPx) askOlder();
  };

  useImperativeHandle(
    handle,
    () => ({
      center(key: string) {
        const element = scroller.current;
        const index = indexNear(keys, key, rows.start);
        if (!element || index < 0) return;
        stick.current = false;
        element.scrollTop = Math.max(0, layout.tops[index]! - (element.clientHeight - layout.heights[index]!) / 2);
        readScroll();
      },
      toBottom() {
        stick.current = true;
        setMeasureVersion((v) => v + 1);
      },
    }),
  );

  return (
    <div ref={scroller} className="virtual-list" role="log" aria-label={label} onScroll={readScroll} onWheel={wheel} style={{ overflowAnchor: 'none' }} data-virtual-list>
      <div className="virtual-list__stack" style={{ height: layout.total }}>
        {keys.slice(rows.start, rows.end).map((key, offset) => {
          const index = rows.start + offset;
          return (
            <div key={key} ref={measure} className="virtual-list__row" data-row-key={key} data-row-index={index} style={{ top: layout.tops[index] }}>
              {render(items[index]!)}
            </div>
          );
        })}
      </div>
    </div>
  );
}
