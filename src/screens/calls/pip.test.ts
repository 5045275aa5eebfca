import { describe, expect, it } from 'vitest';
import { clampPip, movedPastThreshold, SwapGestures } from './pip';

describe('small picture placement', () => {
  const frame = { dialogWidth: 800, dialogHeight: 600, paddingTop: 40, buttonsTop: 520, pipWidth: 180, pipHeight: 120 };
  it.each([
    ['inside stays put', { x: 300, y: 200 }, frame, { x: 300, y: 200 }],
    ['left edge keeps 16 px', { x: -50, y: 200 }, frame, { x: 16, y: 200 }],
    ['right edge keeps 16 px', { x: 790, y: 200 }, frame, { x: 604, y: 200 }],
    ['top keeps the padding less 12', { x: 100, y: 0 }, frame, { x: 100, y: 28 }],
    ['a small padding still keeps 16', { x: 100, y: 0 }, { ...frame, paddingTop: 20 }, { x: 100, y: 16 }],
    ['the bottom clears the buttons by 16', { x: 100, y: 590 }, frame, { x: 100, y: 384 }],
    ['a window too small pins it to the top left margins', { x: 500, y: 500 }, { ...frame, dialogWidth: 150, buttonsTop: 60 }, { x: 16, y: 28 }],
  ])('%s', (_name, position, f, expected) => {
    expect(clampPip(position, f)).toEqual(expected);
  });

  it.each([
    [{ x: 3, y: 0 }, false],
    [{ x: 3, y: 3 }, true],
    [{ x: 0, y: 5 }, true],
  ])('a move to %o passes the drag threshold: %s', (to, expected) => {
    expect(movedPastThreshold({ x: 0, y: 0 }, to)).toBe(expected);
  });
});

describe('swap gestures', () => {
  type Act = ['tap', string, number, number, number] | ['drag', number] | ['dbl', number];
  const cases: [string, Act[], boolean[]][] = [
    ['two quick taps close together swap', [['tap', 'touch', 0, 0, 0], ['tap', 'touch', 10, 10, 300]], [false, true]],
    ['too slow', [['tap', 'touch', 0, 0, 0], ['tap', 'touch', 0, 0, 351]], [false, false]],
    ['too far apart', [['tap', 'touch', 0, 0, 0], ['tap', 'touch', 20, 20, 100]], [false, false]],
    ['different pointer kinds', [['tap', 'touch', 0, 0, 0], ['tap', 'mouse', 0, 0, 100]], [false, false]],
    ['a third tap starts over', [['tap', 'pen', 0, 0, 0], ['tap', 'pen', 0, 0, 100], ['tap', 'pen', 0, 0, 200]], [false, true, false]],
    ['a double tap right after a drag is ignored', [['drag', 0], ['tap', 'touch', 0, 0, 100], ['tap', 'touch', 0, 0, 200]], [false, false, false]],
    ['a double click after a drag is ignored, later it swaps', [['drag', 0], ['dbl', 300], ['dbl', 400]], [false, false, true]],
    ['the double click a double tap fires is ignored', [['tap', 'touch', 0, 0, 1000], ['tap', 'touch', 0, 0, 1100], ['dbl', 1150], ['dbl', 1600]], [false, true, false, true]],
  ];
  it.each(cases)('%s', (_name, acts, expected) => {
    const gestures = new SwapGestures();
    const results = acts.map((act) => {
      if (act[0] === 'drag') {
        gestures.dragEnded(act[1]);
        return false;
      }
      if (act[0] === 'dbl') return gestures.doubleClick(act[1]);
      return gestures.tap(act[1], { x: act[2], y: act[3] }, act[4]);
    });
    expect(results).toEqual(expected);
  });
});
