import { fromBase64Exact, isRecord } from '../crypto/bytes';
import { verifyConsistency } from './merkle';
import { isTreeHead, type SignedTreeHead, verifyHead } from './treeHead';

export type DecodedHashes = Uint8Array[] | null;

/** Decodes a list of base64 hashes; null when any is not 32 bytes. */
export function decodeHashes(values: unknown[]): DecodedHashes {
  const out: Uint8Array[] = [];
  for (const value of values) {
    const hash = fromBase64Exact(value, 32);
    if (!hash) return null;
    out.push(hash);
  }
  return out;
}

export type ConsistencyResult =
  | { kind: 'ok'; head: SignedTreeHead; root: Uint8Array }
  | { kind: 'malformed' }
  | { kind: 'inconsistent' };

/** Checks a consistency answer against an older (size, root) the caller already trusts. */
export function checkConsistencyAnswer(
  logKey: Uint8Array,
  answer: unknown,
  fromSize: number,
  fromRoot: Uint8Array,
): ConsistencyResult {
  if (!isRecord(answer) || !isTreeHead(answer.head) || !Array.isArray(answer.proof)) return { kind: 'inconsistent' };
  const head = answer.head;
  const root = fromBase64Exact(head.root, 32);
  const proof = decodeHashes(answer.proof);
  if (!root || !proof) return { kind: 'malformed' };
  if (!verifyHead(logKey, head) || head.size < fromSize) return { kind: 'inconsistent' };
  if (!verifyConsistency(fromSize, head.size, fromRoot, root, proof)) return { kind: 'inconsistent' };
  return { kind: 'ok', head, root };
}
