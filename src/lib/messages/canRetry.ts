import type { Frame } from '../realtime/frame';
import { payloadOf } from '../realtime/frame';
import type { Message } from './message';

/** A failed send of this user that can go out again exactly as it was first sent. */
export function canRetry(message: Message, userId: string, retryFrames: ReadonlyMap<string, Frame>, now: number): boolean {
  if (message.sender_id !== userId || message.status !== 'failed' || message.deleted_at || !message.client_id) return false;
  const frame = retryFrames.get(message.client_id);
  if (!frame || frame.v !== 1 || frame.type !== 'msg.send' || frame.id !== message.client_id) return false;
  if (message.expires_at !== undefined) {
    const expiry = Date.parse(message.expires_at);
    if (!Number.isFinite(expiry) || expiry <= now) return false;
  }
  const p = payloadOf(frame);
  return p['conversation_id'] === message.conversation_id && p['kind'] === message.kind;
}
