// The page side of the folding benchmark: `foldTimeline` on a conversation of 10,000 messages, 3,000
// of them reactions and edits, timed over several runs.
import { foldTimeline } from '../../src/lib/messages/fold';
import type { Message } from '../../src/lib/messages/message';
import { editBody, quickReactions, reactionBody } from '../../src/lib/messages/metaBodies';

export interface FoldTimes {
  messages: number;
  reactions: number;
  edits: number;
  visible: number;
  /** Visible messages an edit replaced, and messages with reactions: the fold took both kinds. */
  edited: number;
  reacted: number;
  runsMs: number[];
}

const total = 10_000;
const reactions = 2_000;
const edits = 1_000;
const runs = 15;
const users = ['u-0', 'u-1', 'u-2', 'u-3', 'u-4'];
const start = Date.parse('2026-03-01T09:00:00.000Z');

function messageId(n: number): string {
  return `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
}

/** Texts first in each stretch, then reactions and edits aimed at earlier texts, in seq order. */
function conversation(): Message[] {
  const texts: Message[] = [];
  const list: Message[] = [];
  const meta = reactions + edits;
  for (let seq = 1; seq <= total; seq++) {
    const sender = users[seq % users.length]!;
    const base = { id: messageId(seq), conversation_id: 'c-bench', sender_id: sender, seq, created_at: new Date(start + seq * 1_000).toISOString() };
    // Every third message after the first few hundred is meta, until there are enough.
    const metaIndex = list.length - texts.length;
    const isMeta = seq > 300 && metaIndex < meta && seq % 3 === 0;
    if (!isMeta) {
      const text: Message = { ...base, kind: 'text', body: `Message number ${seq} in the bench conversation.` };
      texts.push(text);
      list.push(text);
    } else if (metaIndex < reactions) {
      const target = texts[(seq * 7) % texts.length]!;
      list.push({ ...base, kind: 'reaction', body: reactionBody(target.id, quickReactions[seq % quickReactions.length]!) });
    } else {
      // An edit by the target's own sender, so that the fold accepts it.
      const target = texts[(seq * 13) % texts.length]!;
      list.push({ ...base, sender_id: target.sender_id, kind: 'edit', body: editBody(target.id, `Edited at ${seq}.`) });
    }
  }
  return list;
}

export async function runBenchmarks(): Promise<FoldTimes> {
  const messages = conversation();
  const counted = (kind: string) => messages.filter((message) => message.kind === kind).length;
  const warmUp = foldTimeline(messages);
  const runsMs: number[] = [];
  for (let run = 0; run < runs; run++) {
    const began = performance.now();
    foldTimeline(messages);
    runsMs.push(performance.now() - began);
    // Let the page breathe between runs so that a collection lands between them, not in them.
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return {
    messages: messages.length,
    reactions: counted('reaction'),
    edits: counted('edit'),
    visible: warmUp.visible.length,
    edited: warmUp.visible.filter((message) => message.edited).length,
    reacted: warmUp.reactions.size,
    runsMs,
  };
}
