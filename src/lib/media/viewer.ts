import { foldTimeline } from '../messages/fold';
import type { Message } from '../messages/message';

/** The photos of a conversation that the viewer steps through, in timeline order. */
export function galleryOf(messages: readonly Message[]): Message[] {
  return foldTimeline(messages).visible.filter((message) => message.kind === 'image' && !message.deleted_at && message.body.trim() !== '');
}

export const minZoom = 1;
export const maxZoom = 4;

/** A zoom level moved by `factor`, kept within 1× and 4×. */
export function zoomBy(scale: number, factor: number): number {
  return Math.min(maxZoom, Math.max(minZoom, scale * factor));
}

/**
 * A pan offset kept so the zoomed picture still covers its box: at scale s a box of size b can
 * move by at most b × (s − 1) / 2 either way; at 1× it does not move.
 */
export function clampPan(offset: { x: number; y: number }, scale: number, box: { width: number; height: number }): { x: number; y: number } {
  const limit = (size: number, value: number) => {
    const most = (size * (scale - 1)) / 2;
    // "|| 0" keeps a centred picture at 0 rather than -0.
    return Math.min(most, Math.max(-most, value)) || 0;
  };
  return { x: limit(box.width, offset.x), y: limit(box.height, offset.y) };
}
