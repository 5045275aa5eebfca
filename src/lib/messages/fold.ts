import { withinEditWindow } from './editing';
import { compareMessages, isMetaKind, type Message } from './message';
import { parseMetaBody } from './metaBodies';

export const maxPinned = 3;

export interface FoldedTimeline {
  visible: Message[];
  /** Target id to (user id to emoji), in insertion order. */
  reactions: Map<string, Map<string, string>>;
  /** At most three target ids, the most recently pinned first. */
  pinned: string[];
}

interface PinRecord {
  on: boolean;
  order: number;
}

function acceptsEdit(edit: Message, target: Message, text: unknown): text is string {
  if (edit.sender_id !== target.sender_id || target.kind !== 'text') return false;
  if (typeof text !== 'string' || text.trim() === '') return false;
  return withinEditWindow(target.created_at, Date.parse(edit.created_at));
}

/** Turns a conversation's raw list, meta messages included, into what the timeline shows. Deterministic. */
export function foldTimeline(messages: readonly Message[]): FoldedTimeline {
  const sorted = [...messages].sort(compareMessages);
  const targets = new Map<string, Message>();
  for (const message of sorted) if (!isMetaKind(message.kind)) targets.set(message.id, message);

  const reactions = new Map<string, Map<string, string>>();
  const edits = new Map<string, string>();
  const pins = new Map<string, PinRecord>();
  sorted.forEach((message, order) => {
    if (!isMetaKind(message.kind) || message.deleted_at) return;
    const meta = parseMetaBody(message.body);
    const target = meta ? targets.get(meta.t) : undefined;
    if (!meta || !target) return;
    if (message.kind === 'reaction') {
      const byUser = reactions.get(target.id) ?? new Map<string, string>();
      const emoji = meta['e'];
      if (typeof emoji === 'string' && emoji !== '') byUser.set(message.sender_id, emoji);
      else byUser.delete(message.sender_id);
      reactions.set(target.id, byUser);
    } else if (message.kind === 'edit') {
      const text = meta['b'];
      if (acceptsEdit(message, target, text)) edits.set(target.id, text);
    } else if (message.kind === 'pin') {
      pins.set(target.id, { on: meta['on'] === true, order });
    }
  });

  const visible = sorted
    .filter((message) => !isMetaKind(message.kind))
    .map((message) => {
      const edited = edits.get(message.id);
      if (edited === undefined || message.deleted_at) return message;
      return { ...message, body: edited, original_body: message.body, edited: true };
    });
  const pinned = [...pins]
    .filter(([id, pin]) => pin.on && !targets.get(id)!.deleted_at)
    .sort((a, b) => b[1].order - a[1].order)
    .slice(0, maxPinned)
    .map(([id]) => id);
  return { visible, reactions, pinned };
}
