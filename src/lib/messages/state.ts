import type { Frame } from '../realtime/frame';
import type { RealtimeStatus } from '../realtime/client';
import type { Presence } from '../timeline/presence';
import type { Conversation } from './conversation';
import type { Message } from './message';

/** The banner at the top of the main screen: `message` until the time `until` (ms). */
export interface Notice {
  message: string;
  until: number;
}

export interface MessagingState {
  connected: boolean;
  status: RealtimeStatus;
  conversations: Conversation[];
  /** Conversation id to its messages, in timeline order. */
  messages: Readonly<Record<string, Message[]>>;
  openConversationId: string | null;
  /** Client id to the last "msg.send" frame dispatched with it, oldest first. */
  retryFrames: ReadonlyMap<string, Frame>;
  flood: Notice | null;
  /** The short confirmation or failure of a conversation action. */
  toast: Notice | null;
  /** Someone is typing in the conversation. */
  typing: Readonly<Record<string, boolean>>;
  composer: string;
  /** The id of the message the next send quotes. */
  replyTo: string | null;
  /** Ids of messages deleted for this user only; no list holds them. */
  hiddenMessages: ReadonlySet<string>;
  /** User id to the presence last fetched or pushed for that user. */
  presence: Readonly<Record<string, Presence>>;
}

export function emptyMessagingState(): MessagingState {
  return {
    connected: false,
    status: 'closed',
    conversations: [],
    messages: {},
    openConversationId: null,
    retryFrames: new Map(),
    flood: null,
    toast: null,
    typing: {},
    composer: '',
    replyTo: null,
    hiddenMessages: new Set(),
    presence: {},
  };
}

export function notice(message: string, seconds: number, now: number): Notice {
  return { message, until: now + seconds * 1000 };
}

export function withMessages(state: MessagingState, conversationId: string, list: Message[]): MessagingState {
  return { ...state, messages: { ...state.messages, [conversationId]: list } };
}

/** A message deleted for this user: by its id, or by the client id of a copy sent from here. */
export function isHiddenMessage(message: Message, hidden: ReadonlySet<string>): boolean {
  return hidden.has(message.id) || (!!message.client_id && hidden.has(message.client_id));
}

/**
 * Keeps hidden messages out of every list: the lists that changed, or all of them when the hidden
 * set did. However a message comes back (a page, a frame, the cache), it is not shown again.
 */
export function withoutHiddenMessages(previous: MessagingState, next: MessagingState): MessagingState {
  const hidden = next.hiddenMessages;
  if (hidden.size === 0) return next;
  const everyList = hidden !== previous.hiddenMessages;
  let messages: Record<string, Message[]> | null = null;
  for (const [id, list] of Object.entries(next.messages)) {
    if (!everyList && list === previous.messages[id]) continue;
    if (!list.some((m) => isHiddenMessage(m, hidden))) continue;
    messages ??= { ...next.messages };
    messages[id] = list.filter((m) => !isHiddenMessage(m, hidden));
  }
  return messages === null ? next : { ...next, messages };
}
