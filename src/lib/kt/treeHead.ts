import { concatBytes, fromBase64Exact, isRecord, isSafeIndex, uint64BE, utf8 } from '../crypto/bytes';
import { verify } from '../crypto/primitives';

export interface SignedTreeHead {
  size: number;
  root: string;
  time: number;
  sig: string;
}

export interface Cosignature {
  witness: string;
  size: number;
  root: string;
  sig: string;
}

export function isTreeHead(value: unknown): value is SignedTreeHead {
  return (
    isRecord(value) &&
    isSafeIndex(value.size) &&
    typeof value.root === 'string' &&
    isSafeIndex(value.time) &&
    typeof value.sig === 'string'
  );
}

/** "tavu-kt-sth-v1" ‖ size (u64 BE) ‖ root (32 bytes) ‖ time (u64 BE). */
export function headMessage(size: number, root: Uint8Array, time: number): Uint8Array {
  return concatBytes(utf8('tavu-kt-sth-v1'), uint64BE(size), root, uint64BE(time));
}

export function verifyHead(logKey: Uint8Array, head: unknown): boolean {
  if (!isTreeHead(head)) return false;
  const root = fromBase64Exact(head.root, 32);
  const sig = fromBase64Exact(head.sig, 64);
  if (!root || !sig || logKey.length !== 32) return false;
  return verify(logKey, headMessage(head.size, root, head.time), sig);
}

/** "tavu-kt-cosign-v1" ‖ log public key ‖ size (u64 BE) ‖ root. */
export function cosignMessage(logKey: Uint8Array, size: number, root: Uint8Array): Uint8Array {
  return concatBytes(utf8('tavu-kt-cosign-v1'), logKey, uint64BE(size), root);
}

export function verifyCosig(logKey: Uint8Array, cosig: unknown): boolean {
  if (!isRecord(cosig) || !isSafeIndex(cosig.size)) return false;
  const witness = fromBase64Exact(cosig.witness, 32);
  const root = fromBase64Exact(cosig.root, 32);
  const sig = fromBase64Exact(cosig.sig, 64);
  if (!witness || !root || !sig) return false;
  return verify(witness, cosignMessage(logKey, cosig.size, root), sig);
}
