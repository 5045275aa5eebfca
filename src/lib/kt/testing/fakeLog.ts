// A log built the way RFC 9162 section 2.1 defines the tree (MTH, PATH, PROOF), recursively and
// independently of the iterative verifier, so the two check each other.
import { toBase64 } from '../../crypto/bytes';
import { ed25519KeyPair, sign } from '../../crypto/primitives';
import { countingRandom } from '../../crypto/testing/memorySecretStore';
import type { KtApi } from '../ktApi';
import { leafHash, leafInput, nodeHash } from '../merkle';
import { cosignMessage, headMessage, type SignedTreeHead } from '../treeHead';
import { sha256 } from '../../crypto/primitives';

function largestPowerOfTwoBelow(n: number): number {
  let k = 1;
  while (k * 2 < n) k *= 2;
  return k;
}

export function mth(leaves: Uint8Array[]): Uint8Array {
  if (leaves.length === 0) return sha256(new Uint8Array());
  if (leaves.length === 1) return leaves[0] ?? new Uint8Array();
  const k = largestPowerOfTwoBelow(leaves.length);
  return nodeHash(mth(leaves.slice(0, k)), mth(leaves.slice(k)));
}

export function path(m: number, leaves: Uint8Array[]): Uint8Array[] {
  if (leaves.length <= 1) return [];
  const k = largestPowerOfTwoBelow(leaves.length);
  return m < k
    ? [...path(m, leaves.slice(0, k)), mth(leaves.slice(k))]
    : [...path(m - k, leaves.slice(k)), mth(leaves.slice(0, k))];
}

function subproof(m: number, leaves: Uint8Array[], complete: boolean): Uint8Array[] {
  const n = leaves.length;
  if (m === n) return complete ? [] : [mth(leaves)];
  const k = largestPowerOfTwoBelow(n);
  return m <= k
    ? [...subproof(m, leaves.slice(0, k), complete), mth(leaves.slice(k))]
    : [...subproof(m - k, leaves.slice(k), false), mth(leaves.slice(0, k))];
}

export function consistencyProof(m: number, leaves: Uint8Array[]): Uint8Array[] {
  return subproof(m, leaves, true);
}

export interface LogEntry {
  user_id: string;
  device_id: string;
  identity: string;
  signing: string;
}

export class FakeLog {
  readonly key = ed25519KeyPair(countingRandom(900));
  readonly entries: LogEntry[] = [];
  time = 1_767_225_600;

  get publicKey(): string {
    return toBase64(this.key.publicKey);
  }

  append(entry: LogEntry): void {
    this.entries.push(entry);
  }

  leaves(size = this.entries.length): Uint8Array[] {
    return this.entries.slice(0, size).map((e) => leafHash(leafInput(e.user_id, e.device_id, e.identity, e.signing)));
  }

  head(size = this.entries.length, signer = this.key.privateKey): SignedTreeHead {
    const root = mth(this.leaves(size));
    return { size, root: toBase64(root), time: this.time, sig: toBase64(sign(signer, headMessage(size, root, this.time))) };
  }

  cosign(witness: { publicKey: Uint8Array; privateKey: Uint8Array }, size = this.entries.length) {
    const root = mth(this.leaves(size));
    return {
      witness: toBase64(witness.publicKey),
      size,
      root: toBase64(root),
      sig: toBase64(sign(witness.privateKey, cosignMessage(this.key.publicKey, size, root))),
    };
  }

  proofAnswer(user: string, device: string) {
    let index = -1;
    this.entries.forEach((e, i) => {
      if (e.user_id === user && e.device_id === device) index = i;
    });
    const entry = this.entries[index];
    if (!entry) throw new Error('not in log');
    return { entry: { ...entry, index }, head: this.head(), proof: path(index, this.leaves()).map(toBase64) };
  }

  consistencyAnswer(from: number) {
    return { head: this.head(), proof: consistencyProof(from, this.leaves()).map(toBase64) };
  }

  /** The service's endpoints over this log; `cosigs` ride on the head answer. */
  api(cosigs: unknown[] = []): KtApi {
    return {
      ktHead: () => Promise.resolve({ public_key: this.publicKey, head: this.head(), cosigs }),
      ktProof: (user, device) => Promise.resolve(this.proofAnswer(user, device)),
      ktConsistency: (from) => Promise.resolve(this.consistencyAnswer(from)),
    };
  }
}

export function deviceEntry(n: number): LogEntry {
  const fill = (byte: number) => toBase64(new Uint8Array(32).fill(byte));
  return { user_id: `user-${n}`, device_id: `device-${n}`, identity: fill(n + 1), signing: fill(n + 101) };
}

export class MemoryPins {
  readonly items = new Map<string, string>();
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, value);
  }
}
