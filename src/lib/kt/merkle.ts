// Merkle tree checks of RFC 9162 (sections 2.1.3.2 and 2.1.4.2) over the log's leaf format.
import { bytesEqual, concatBytes, uint16BE, utf8 } from '../crypto/bytes';
import { sha256 } from '../crypto/primitives';

const LEAF_LABEL = utf8('tavu-kt-leaf-v1');
const LEAF_PREFIX = new Uint8Array([0x00]);
const NODE_PREFIX = new Uint8Array([0x01]);

function field(text: string): Uint8Array {
  const bytes = utf8(text);
  return concatBytes(uint16BE(bytes.length), bytes);
}

/** "tavu-kt-leaf-v1" then each field as a 16-bit big-endian length and its UTF-8 bytes. */
export function leafInput(userId: string, deviceId: string, identity: string, signing: string): Uint8Array {
  return concatBytes(LEAF_LABEL, field(userId), field(deviceId), field(identity), field(signing));
}

export function leafHash(input: Uint8Array): Uint8Array {
  return sha256(concatBytes(LEAF_PREFIX, input));
}

export function nodeHash(left: Uint8Array, right: Uint8Array): Uint8Array {
  return sha256(concatBytes(NODE_PREFIX, left, right));
}

const isOdd = (n: bigint): boolean => (n & 1n) === 1n;

export function verifyInclusion(
  leaf: Uint8Array,
  index: number,
  treeSize: number,
  proof: Uint8Array[],
  root: Uint8Array,
): boolean {
  if (!Number.isSafeInteger(index) || !Number.isSafeInteger(treeSize) || index < 0 || index >= treeSize) return false;
  let fn = BigInt(index);
  let sn = BigInt(treeSize - 1);
  let r = leaf;
  for (const p of proof) {
    if (sn === 0n) return false;
    if (isOdd(fn) || fn === sn) {
      r = nodeHash(p, r);
      while (!isOdd(fn) && fn !== 0n) {
        fn >>= 1n;
        sn >>= 1n;
      }
    } else {
      r = nodeHash(r, p);
    }
    fn >>= 1n;
    sn >>= 1n;
  }
  return sn === 0n && bytesEqual(r, root);
}

function isPowerOfTwo(n: number): boolean {
  const big = BigInt(n);
  return big > 0n && (big & (big - 1n)) === 0n;
}

export function verifyConsistency(
  size1: number,
  size2: number,
  root1: Uint8Array,
  root2: Uint8Array,
  proof: Uint8Array[],
): boolean {
  if (!Number.isSafeInteger(size1) || !Number.isSafeInteger(size2) || size1 < 1 || size1 > size2) return false;
  if (size1 === size2) return proof.length === 0 && bytesEqual(root1, root2);
  if (proof.length === 0) return false;
  const path = isPowerOfTwo(size1) ? [root1, ...proof] : proof;
  let fn = BigInt(size1 - 1);
  let sn = BigInt(size2 - 1);
  while (isOdd(fn)) {
    fn >>= 1n;
    sn >>= 1n;
  }
  const [first, ...rest] = path;
  if (!first) return false;
  let fr = first;
  let sr = first;
  for (const c of rest) {
    if (sn === 0n) return false;
    if (isOdd(fn) || fn === sn) {
      fr = nodeHash(c, fr);
      sr = nodeHash(c, sr);
      while (!isOdd(fn) && fn !== 0n) {
        fn >>= 1n;
        sn >>= 1n;
      }
    } else {
      sr = nodeHash(sr, c);
    }
    fn >>= 1n;
    sn >>= 1n;
  }
  return sn === 0n && bytesEqual(fr, root1) && bytesEqual(sr, root2);
}
