/** The bodies of the meta kinds that every client folds the same way. */

const maxMetaBodyLength = 16_384;
const targetIdLength = 36;

export interface MetaBody {
  t: string;
  [field: string]: unknown;
}

/** A meta body's JSON record, or null when it is too long, not JSON, or its target is not a 36-character id. */
export function parseMetaBody(body: unknown): MetaBody | null {
  if (typeof body !== 'string' || body.length > maxMetaBodyLength) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
  const target = (parsed as Record<string, unknown>)['t'];
  return typeof target === 'string' && target.length === targetIdLength ? (parsed as MetaBody) : null;
}

export function reactionBody(target: string, emoji: string): string {
  return JSON.stringify({ t: target, e: emoji });
}

export function editBody(target: string, text: string): string {
  return JSON.stringify({ t: target, b: text });
}

export function pinBody(target: string, on: boolean): string {
  return JSON.stringify({ t: target, on });
}

export const quickReactions = ['👍', '❤️', '😂', '😮', '😢', '🙏'] as const;
