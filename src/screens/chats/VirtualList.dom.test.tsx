// @vitest-environment jsdom
import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render } from '../../testing/render';
import { VirtualList } from './VirtualList';

// jsdom lays nothing out: the scroller gets a 300 px view and the height of its stack; rows keep the
// 50 px estimate since there is no ResizeObserver.
const viewPx = 300;
const rowPx = 50;

interface Item {
  key: string;
}

const items = (prefix: string, count: number): Item[] => Array.from({ length: count }, (_, index) => ({ key: `${prefix}${index}` }));

let setItems: (next: Item[]) => void = () => {};

function Harness({ initial, onNearTop }: { initial: Item[]; onNearTop(): void }) {
  const [list, setList] = useState(initial);
  setItems = setList;
  return <VirtualList items={list} keyOf={(item) => item.key} estimate={() => rowPx} render={(item) => item.key} onNearTop={onNearTop} label="timeline" />;
}

async function mount(initial: Item[]) {
  const onNearTop = vi.fn();
  const container = await render(<Harness initial={initial} onNearTop={onNearTop} />);
  const scroller = container.querySelector<HTMLElement>('[data-virtual-list]')!;
  return { scroller, onNearTop };
}

function scrollTo(scroller: HTMLElement, top: number) {
  act(() => {
    scroller.scrollTop = top;
    scroller.dispatchEvent(new Event('scroll'));
  });
}

/** The first drawn row (past the leading banner) that reaches into the view, and how far below the view's top it starts. */
function firstVisible(scroller: HTMLElement): { key: string; offset: number } {
  const rows = [...scroller.querySelectorAll<HTMLElement>('[data-row-key]')].map((row) => ({ key: row.dataset['rowKey']!, top: parseFloat(row.style.top) }));
  const row = rows.sort((a, b) => a.top - b.top).find((r) => r.key !== 'banner0' && r.top + rowPx > scroller.scrollTop)!;
  return { key: row.key, offset: row.top - scroller.scrollTop };
}

function offsetOf(scroller: HTMLElement, key: string): number {
  const row = scroller.querySelector<HTMLElement>(`[data-row-key="${key}"]`);
  if (row === null) throw new Error(`${key} is not drawn`);
  return parseFloat(row.style.top) - scroller.scrollTop;
}

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute('data-virtual-list') ? viewPx : 0;
  });
  vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(function (this: HTMLElement) {
    const stack = this.firstElementChild as HTMLElement | null;
    return this.hasAttribute('data-virtual-list') && stack ? parseFloat(stack.style.height) : 0;
  });
});

describe('the virtual list scrolled back to its top', () => {
  // "banner" stays the first row while older rows come in under it, as the thread's notice does.
  it.each([
    { name: 'a page above the first row', header: [], added: 20, at: 0, scrollTop: 20 * rowPx, asksAgain: false },
    { name: 'a page under a leading row that stays first', header: items('banner', 1), added: 20, at: 0, scrollTop: 20 * rowPx, asksAgain: false },
    { name: 'a page under a leading row, read from further down', header: items('banner', 1), added: 20, at: 120, scrollTop: 120 + 20 * rowPx, asksAgain: false },
    { name: 'a short page that leaves the view near the top', header: items('banner', 1), added: 3, at: 0, scrollTop: 3 * rowPx, asksAgain: true },
  ])('$name: keeps the first visible row in place and asks for more while still near the top', async ({ header, added, at, scrollTop, asksAgain }) => {
    const loaded = items('new', 30);
    const { scroller, onNearTop } = await mount([...header, ...loaded]);
    expect(scroller.scrollTop).toBe((header.length + loaded.length) * rowPx - viewPx);
    expect(onNearTop).not.toHaveBeenCalled();

    // The reader comes up in steps, as a wheel does: the last step starts from a view drawn at the top.
    scrollTo(scroller, at + 100);
    scrollTo(scroller, at);
    expect(onNearTop).toHaveBeenCalled();
    const asked = onNearTop.mock.calls.length;
    const before = firstVisible(scroller);

    act(() => setItems([...header, ...items('old', added), ...loaded]));
    expect(scroller.scrollTop).toBe(scrollTop);
    expect(offsetOf(scroller, before.key)).toBe(before.offset);
    expect(onNearTop).toHaveBeenCalledTimes(asksAgain ? asked + 1 : asked);
  });

  it('keeps loading while the reader sits at 0, and a render that changes nothing asks nothing', async () => {
    const loaded = items('new', 30);
    const { scroller, onNearTop } = await mount(loaded);
    scrollTo(scroller, 0);
    expect(onNearTop).toHaveBeenCalledTimes(1);

    // The store answers a page of 2: the view stays within reach of the top, so the list asks on its own.
    const older = [...items('old', 2), ...loaded];
    act(() => setItems(older));
    expect(scroller.scrollTop).toBe(2 * rowPx);
    expect(offsetOf(scroller, 'new0')).toBe(0);
    expect(onNearTop).toHaveBeenCalledTimes(2);

    // Same rows again (a re-render at the first message): no further asks.
    act(() => setItems([...older]));
    expect(scroller.scrollTop).toBe(2 * rowPx);
    expect(onNearTop).toHaveBeenCalledTimes(2);
  });

  it('asks when the wheel turns upwards at the top, where no scroll event comes', async () => {
    const { scroller, onNearTop } = await mount(items('new', 30));
    scrollTo(scroller, 0);
    const wheel = (deltaY: number) => act(() => void scroller.dispatchEvent(new WheelEvent('wheel', { deltaY, bubbles: true })));
    wheel(40);
    expect(onNearTop).toHaveBeenCalledTimes(1);
    wheel(-40);
    expect(onNearTop).toHaveBeenCalledTimes(2);
  });
});

describe('the virtual list away from the top', () => {
  it('keeps the first visible row when rows come in below, and does not ask for older rows', async () => {
    const loaded = items('new', 30);
    const { scroller, onNearTop } = await mount(loaded);
    scrollTo(scroller, 600);
    const before = firstVisible(scroller);
    act(() => setItems([...loaded, ...items('newer', 5)]));
    expect(scroller.scrollTop).toBe(600);
    expect(offsetOf(scroller, before.key)).toBe(before.offset);
    expect(onNearTop).not.toHaveBeenCalled();
  });

  it('does not pull the reader back when a render comes between a scroll and its event', async () => {
    const loaded = items('new', 30);
    const { scroller } = await mount(loaded);
    scrollTo(scroller, 600);
    act(() => {
      scroller.scrollTop = 500;
      setItems([...loaded, ...items('newer', 1)]);
    });
    expect(scroller.scrollTop).toBe(500);
  });
});

describe('the virtual list when drawn rows are measured', () => {
  /** Measured heights by row key; the stand-in observer reports the rows it is told to. */
  const sizes = new Map<string, number>();
  let report: (keys: string[]) => void = () => {};

  beforeEach(() => {
    sizes.clear();
    const observed = new Set<Element>();
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(private readonly callback: ResizeObserverCallback) {
          report = (keys) => {
            const entries = [...observed].filter((e) => keys.includes((e as HTMLElement).dataset['rowKey']!)).map((target) => ({ target }) as ResizeObserverEntry);
            act(() => this.callback(entries, this as unknown as ResizeObserver));
          };
        }
        observe(element: Element) {
          observed.add(element);
        }
        unobserve(element: Element) {
          observed.delete(element);
        }
        disconnect() {
          observed.clear();
        }
      },
    );
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return sizes.get(this.dataset['rowKey'] ?? '') ?? 0;
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    { name: 'a row above the view grows: the rows in view stay still', at: 600, grown: { new2: 80 }, scrollTop: 630 },
    { name: 'a row in view grows: the rows above it stay still', at: 600, grown: { new13: 90 }, scrollTop: 600 },
    { name: 'rows above shrink after a page came above them', at: 600, before: items('old', 4), grown: { new1: 20, new2: 20 }, scrollTop: 600 + 4 * rowPx - 60 },
    { name: 'the newest row grows at the bottom: the view stays at the bottom', grown: { new29: 120 }, scrollTop: 30 * rowPx + 70 - viewPx },
  ])('$name', async ({ at, before, grown, scrollTop }) => {
    const loaded = items('new', 30);
    const { scroller } = await mount(loaded);
    if (at !== undefined) scrollTo(scroller, at);
    if (before) act(() => setItems([...before, ...loaded]));
    const first = firstVisible(scroller);
    for (const [key, height] of Object.entries(grown)) sizes.set(key, height);
    report(Object.keys(grown));
    expect(scroller.scrollTop).toBe(scrollTop);
    expect(parseFloat(scroller.querySelector<HTMLElement>('.virtual-list__stack')!.style.height)).toBe(30 * rowPx + (before?.length ?? 0) * rowPx + Object.entries(grown).reduce((sum, [, height]) => sum + height - rowPx, 0));
    if (at !== undefined) expect(offsetOf(scroller, first.key)).toBe(first.offset);
  });
});
