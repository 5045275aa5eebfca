export interface Point {
  x: number;
  y: number;
}

export interface PipFrame {
  dialogWidth: number;
  dialogHeight: number;
  /** The dialog's top padding. */
  paddingTop: number;
  /** Where the button row starts, from the dialog's top. */
  buttonsTop: number;
  pipWidth: number;
  pipHeight: number;
}

const sideMargin = 16;
const buttonGap = 16;
export const dragThresholdPx = 4;
export const doubleTapMs = 350;
export const doubleTapPx = 24;
export const swapAfterDragMs = 350;
export const clickAfterDoubleTapMs = 400;

/** Keeps the small picture inside the dialog: side margins, below the top padding, clear of the buttons. */
export function clampPip(position: Point, frame: PipFrame): Point {
  const minX = sideMargin;
  const maxX = Math.max(minX, frame.dialogWidth - sideMargin - frame.pipWidth);
  const minY = Math.max(sideMargin, frame.paddingTop - 12);
  const maxY = Math.max(minY, frame.buttonsTop - buttonGap - frame.pipHeight);
  return { x: Math.min(maxX, Math.max(minX, position.x)), y: Math.min(maxY, Math.max(minY, position.y)) };
}

export function movedPastThreshold(from: Point, to: Point): boolean {
  return Math.hypot(to.x - from.x, to.y - from.y) > dragThresholdPx;
}

/**
 * Swaps of the small picture: a second tap of the same pointer kind close in time and place, or a
 * double click; a swap right after a drag, and the double click a double tap also fires, are ignored.
 */
export class SwapGestures {
  private lastTap: { kind: string; at: number; point: Point } | null = null;
  private lastDragEnd = -Infinity;
  private lastDoubleTap = -Infinity;

  dragEnded(at: number): void {
    this.lastDragEnd = at;
    this.lastTap = null;
  }

  /** A tap (pointer up without a drag); true when it completes a double tap that should swap. */
  tap(kind: string, point: Point, at: number): boolean {
    const previous = this.lastTap;
    if (previous && previous.kind === kind && at - previous.at <= doubleTapMs && Math.hypot(point.x - previous.point.x, point.y - previous.point.y) <= doubleTapPx) {
      this.lastTap = null;
      if (!this.swapAllowed(at)) return false;
      this.lastDoubleTap = at;
      return true;
    }
    this.lastTap = { kind, at, point };
    return false;
  }

  doubleClick(at: number): boolean {
    return at - this.lastDoubleTap > clickAfterDoubleTapMs && this.swapAllowed(at);
  }

  swapAllowed(at: number): boolean {
    return at - this.lastDragEnd > swapAfterDragMs;
  }
}
