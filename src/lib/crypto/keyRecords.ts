import { fromBase64, isRecord, parseJson, toBase64 } from './bytes';
import type { KeyPair } from './primitives';

/** Stored form of a key pair: {publicKey, privateKey} in base64. */
export interface StoredKeyPair {
  publicKey: string;
  privateKey: string;
}

export function storeKeyPair(pair: KeyPair): StoredKeyPair {
  return { publicKey: toBase64(pair.publicKey), privateKey: toBase64(pair.privateKey) };
}

/** Reads a stored pair; null when the text is not a pair of `privateLength`/`publicLength` byte keys. */
export function readKeyPair(text: string, privateLength: number, publicLength: number): KeyPair | null {
  const value = parseJson(text);
  if (!isRecord(value) || typeof value.publicKey !== 'string' || typeof value.privateKey !== 'string') return null;
  const publicKey = fromBase64(value.publicKey);
  const privateKey = fromBase64(value.privateKey);
  if (publicKey?.length !== publicLength || privateKey?.length !== privateLength) return null;
  return { publicKey, privateKey };
}
