import type { Conversation } from '../messages/conversation';
import type { Message } from '../messages/message';
import { timelineKeys } from './texts';

export type Tick = 'failed' | 'pending' | 'sent' | 'delivered' | 'read';

/** The delivery mark of an own message, or null for others' messages. */
export function tickFor(message: Message, conversation: Conversation, userId: string): Tick | null {
  if (message.sender_id !== userId) return null;
  if (message.status) return message.status;
  const peerRead = conversation['peer_read_seq'];
  return typeof peerRead === 'number' && message.seq <= peerRead ? 'read' : 'delivered';
}

export interface TickMark {
  glyph: string;
  /** "read" is drawn highlighted. */
  highlighted: boolean;
  /** Dictionary key of the mark's label, when it has one. */
  labelKey: string | null;
}

const marks: Record<Tick, TickMark> = {
  failed: { glyph: '!', highlighted: false, labelKey: timelineKeys.sendFailed },
  pending: { glyph: '⏱', highlighted: false, labelKey: null },
  sent: { glyph: '✓', highlighted: false, labelKey: null },
  delivered: { glyph: '✓✓', highlighted: false, labelKey: null },
  read: { glyph: '✓✓', highlighted: true, labelKey: null },
};

export function tickMark(tick: Tick): TickMark {
  return marks[tick];
}
