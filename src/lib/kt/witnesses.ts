import { bytesEqual, fromBase64Exact, isRecord } from '../crypto/bytes';
import { checkConsistencyAnswer } from './consistencyAnswer';
import type { KtApi } from './ktApi';
import { type SignedTreeHead, verifyCosig } from './treeHead';

export interface WitnessConfig {
  keys: string[];
  threshold: number;
}

/** "threshold:key1,key2,..." → the configuration; anything else is none. */
export function parseWitnessConfig(text: string | undefined): WitnessConfig | null {
  const match = /^(\d+):(.+)$/.exec((text ?? '').trim());
  if (!match?.[1] || !match[2]) return null;
  const keys = match[2].split(',').map((k) => k.trim()).filter((k) => k !== '');
  if (keys.length === 0 || !keys.every((k) => fromBase64Exact(k, 32) !== null)) return null;
  const threshold = Math.min(Math.max(1, Number(match[1])), keys.length);
  return { keys, threshold };
}

export type WitnessResult = { ok: true; witnessed: number } | { ok: false; reason: 'a witness saw a different log' | 'unavailable' };

/**
 * Counts distinct configured witnesses whose cosigned head is a prefix of `head` (the head the
 * caller is about to pin). A witness head that cannot be linked to it is a split view.
 */
export async function checkWitnesses(
  api: KtApi,
  logKey: Uint8Array,
  cosigs: unknown,
  config: WitnessConfig,
  head: { size: number; root: Uint8Array },
): Promise<WitnessResult> {
  const seen = new Set<string>();
  for (const cosig of Array.isArray(cosigs) ? cosigs : []) {
    if (!isRecord(cosig) || typeof cosig.witness !== 'string' || !config.keys.includes(cosig.witness)) continue;
    if (!verifyCosig(logKey, cosig) || typeof cosig.size !== 'number' || cosig.size < 1) continue;
    const cosignedRoot = fromBase64Exact(cosig.root, 32);
    if (!cosignedRoot) continue;
    let answer: unknown;
    try {
      answer = await api.ktConsistency(cosig.size);
    } catch {
      return { ok: false, reason: 'unavailable' };
    }
    const result = checkConsistencyAnswer(logKey, answer, cosig.size, cosignedRoot);
    if (result.kind !== 'ok') return { ok: false, reason: 'a witness saw a different log' };
    const linked = sameHead(result.head, result.root, head);
    if (linked === 'moved') return { ok: false, reason: 'unavailable' };
    if (linked === 'forked') return { ok: false, reason: 'a witness saw a different log' };
    seen.add(cosig.witness);
  }
  return { ok: true, witnessed: seen.size };
}

/** Whether a consistency answer ended at the head being checked: same, a fork, or a log that moved on. */
export function sameHead(
  reached: SignedTreeHead,
  reachedRoot: Uint8Array,
  expected: { size: number; root: Uint8Array },
): 'same' | 'forked' | 'moved' {
  if (reached.size !== expected.size) return 'moved';
  return bytesEqual(reachedRoot, expected.root) ? 'same' : 'forked';
}
