import { fitWithin, renamed } from './prepareImage';

/** Pixels as a canvas holds them: RGBA rows, top to bottom. */
export interface Pixels {
  width: number;
  height: number;
  data: Uint8ClampedArray<ArrayBuffer>;
}

/** The editor works on the picture scaled to at most this many pixels on its longer side. */
export const workingSide = 1920;
export const undoDepth = 15;
export const penColours = ['#C45C26', '#ffffff', '#1C1917', '#16a34a'] as const;
export const minBrush = 12;
export const maxBrush = 64;
export const defaultBrush = 28;
export const exportQuality = 0.92;

export function workingSize(width: number, height: number): { width: number; height: number } {
  return fitWithin(width, height, workingSide);
}

/** The brush radius in picture pixels: wider pictures get a proportionally wider brush. */
export function brushRadius(size: number, pictureWidth: number): number {
  return size * Math.max(1, pictureWidth / 640);
}

export function strokeWidth(radius: number): number {
  return Math.max(3, 0.35 * radius);
}

export function pixelBlock(width: number, height: number): number {
  return Math.max(10, Math.round(Math.min(width, height) / 48));
}

/** The square a pixelation at (x, y) touches, clipped to the picture; null when nothing of it lies inside. */
export function pixelateArea(width: number, height: number, x: number, y: number, radius: number): { left: number; top: number; width: number; height: number } | null {
  const left = Math.max(0, Math.floor(x - radius));
  const top = Math.max(0, Math.floor(y - radius));
  const right = Math.min(width, Math.ceil(x + radius));
  const bottom = Math.min(height, Math.ceil(y + radius));
  return right > left && bottom > top ? { left, top, width: right - left, height: bottom - top } : null;
}

/**
 * Pixelates `area` (pixels of the square at `origin` in the picture) around (x, y): blocks from
 * the square's top-left corner whose centre lies within the radius take their rounded average
 * colour; transparency stays as it was.
 */
export function pixelate(area: Pixels, origin: { left: number; top: number }, x: number, y: number, radius: number, block: number): void {
  const { width, height, data } = area;
  for (let by = 0; by < height; by += block) {
    for (let bx = 0; bx < width; bx += block) {
      const w = Math.min(block, width - bx);
      const h = Math.min(block, height - by);
      const centreX = origin.left + bx + w / 2;
      const centreY = origin.top + by + h / 2;
      if (Math.hypot(centreX - x, centreY - y) > radius) continue;
      const sums = [0, 0, 0];
      for (let row = by; row < by + h; row++) {
        for (let column = bx; column < bx + w; column++) {
          const at = (row * width + column) * 4;
          for (let channel = 0; channel < 3; channel++) sums[channel]! += data[at + channel]!;
        }
      }
      const average = sums.map((sum) => Math.round(sum / (w * h)));
      for (let row = by; row < by + h; row++) {
        for (let column = bx; column < bx + w; column++) {
          const at = (row * width + column) * 4;
          for (let channel = 0; channel < 3; channel++) data[at + channel] = average[channel]!;
        }
      }
    }
  }
}

/** The picture turned a quarter clockwise: width and height swap. */
export function rotateClockwise(picture: Pixels): Pixels {
  const { width, height, data } = picture;
  const turned = new Uint8ClampedArray(data.length);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      // (x, y) goes to column height − 1 − y, row x of the turned picture, which is `height` wide.
      turned.set(data.subarray((y * width + x) * 4, (y * width + x) * 4 + 4), (x * height + (height - 1 - y)) * 4);
    }
  }
  return { width: height, height: width, data: turned };
}

/** Full snapshots to undo to; past 15, the oldest is dropped. */
export class UndoStack<T> {
  private readonly snapshots: T[] = [];

  get depth(): number {
    return this.snapshots.length;
  }

  push(snapshot: T): void {
    this.snapshots.push(snapshot);
    if (this.snapshots.length > undoDepth) this.snapshots.shift();
  }

  pop(): T | undefined {
    return this.snapshots.pop();
  }

  clear(): void {
    this.snapshots.length = 0;
  }
}

/** "tatil.png" → "tatil-edited.jpg"; a name that is only an extension → "photo-edited.jpg". */
export function editedName(name: string): string {
  return renamed(name, '-edited.jpg');
}
