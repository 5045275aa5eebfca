import { retryAfterMs } from '../realtime/backoff';
import { type Frame, payloadOf } from '../realtime/frame';
import { compareMessages, type Message, mergeStatus, upsertMessage } from './message';
import { dropRetryFrame } from './retryTable';
import { type MessagingState, notice, withMessages } from './state';
import { messagingTexts } from './texts';

/** Answers to this user's own sends: acknowledgements, refusals and flood pauses. */

const noticeSeconds = 6;

function ownCopy(message: Message, clientId: string, userId: string): boolean {
  return message.client_id === clientId && message.sender_id === userId;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** "msg.ok": the pending copy takes the service's id, seq and time and becomes sent. */
export function applyAck(state: MessagingState, frame: Frame, userId: string): MessagingState {
  const clientId = frame.id ?? '';
  if (clientId === '') return state;
  const p = payloadOf(frame);
  const next = { ...state, retryFrames: dropRetryFrame(state.retryFrames, clientId) };
  const conversationId = text(p['conversation_id']);
  const list = next.messages[conversationId];
  const pending = list?.find((m) => ownCopy(m, clientId, userId));
  if (!list || !pending) return next;
  const seq = Number(p['seq']);
  const acked: Message = {
    ...pending,
    id: text(p['message_id']) || pending.id,
    seq: Number.isSafeInteger(seq) && seq > 0 ? seq : pending.seq,
    created_at: text(p['created_at']) || pending.created_at,
    status: mergeStatus(pending.status, 'sent'),
  };
  return withMessages(next, conversationId, upsertMessage(list.filter((m) => m !== pending), acked).sort(compareMessages));
}

/** "error": a refusal for good fails the pending copies of that send; every error shows its text. */
export function applyRefusal(state: MessagingState, frame: Frame, userId: string, now: number): MessagingState {
  const p = payloadOf(frame);
  let next: MessagingState = { ...state, flood: notice(text(p['message']) || messagingTexts.sendFailed, noticeSeconds, now) };
  const clientId = frame.id ?? '';
  if (clientId !== '' && p['retryable'] !== true) next = failSend(next, clientId, userId);
  return next;
}

/** Marks every pending copy of a send failed, in whichever conversation it sits. */
export function failSend(state: MessagingState, clientId: string, userId: string): MessagingState {
  let messages = state.messages;
  for (const [conversationId, list] of Object.entries(state.messages)) {
    if (!list.some((m) => ownCopy(m, clientId, userId))) continue;
    const changed = list.map((m) => (ownCopy(m, clientId, userId) ? { ...m, status: mergeStatus(m.status, 'failed') } : m));
    messages = { ...messages, [conversationId]: changed };
  }
  return messages === state.messages ? state : { ...state, messages };
}

/** "flood.wait": the banner for as long as the service pauses sending. */
export function applyFlood(state: MessagingState, frame: Frame, now: number): MessagingState {
  const p = payloadOf(frame);
  return { ...state, flood: notice(text(p['message']) || messagingTexts.tooFast, retryAfterMs(p['retry_after']) / 1000, now) };
}
