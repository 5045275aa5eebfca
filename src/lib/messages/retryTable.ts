import type { Frame } from '../realtime/frame';

export const maxRetryFrames = 256;

/** The table with `frame` as its newest entry, keeping the 255 newest others. */
export function putRetryFrame(table: ReadonlyMap<string, Frame>, frame: Frame): ReadonlyMap<string, Frame> {
  if (!frame.id) return table;
  const entries = [...table].filter(([id]) => id !== frame.id).slice(-(maxRetryFrames - 1));
  return new Map([...entries, [frame.id, frame]]);
}

export function dropRetryFrame(table: ReadonlyMap<string, Frame>, clientId: string): ReadonlyMap<string, Frame> {
  if (!table.has(clientId)) return table;
  const next = new Map(table);
  next.delete(clientId);
  return next;
}
