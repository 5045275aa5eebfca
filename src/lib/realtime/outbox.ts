import type { Frame } from './frame';

/**
 * Unacknowledged "msg.send" frames, oldest first. The connection only uses it; the persistent
 * store behind it belongs to the send pipeline.
 */
export interface RealtimeOutbox {
  /** Replaces an entry with the same frame id (keeping its failed mark) and appends; false when storage refused. */
  put(frame: Frame): boolean;
  remove(id: string): void;
  markFailed(id: string): void;
  /** Frames not marked failed, in stored order. */
  pending(): Frame[];
}
