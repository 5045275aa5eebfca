import { sha256 } from '@noble/hashes/sha2.js';
import { encodeBase64 } from '../encoding/base64';
import { sealWindow } from './tmv1';

/** The vector set's key and plaintexts: byte i of the key is i, byte i of a plaintext is (7i + 3) mod 256. */
export const vectorKey = Uint8Array.from({ length: 32 }, (_, i) => i);
export const vectorSizes = [0, 17, 65_536, 65_537, 2 * 65_536 + 5];
const shownUpTo = 64;

export function vectorPlain(size: number): Uint8Array {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (7 * i + 3) & 0xff;
  return bytes;
}

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

/** What tests/vectors/tmv1.json holds, computed by this implementation. */
export function tmv1Vectors() {
  return {
    description:
      'tmv1 sealed objects. key: byte i is i; plaintext of plain_size bytes: byte i is (7i + 3) mod 256. sealed: the whole object (standard base64) when short.',
    key: encodeBase64(vectorKey),
    cases: vectorSizes.map((size) => {
      const sealed = sealWindow(vectorKey, 0, vectorPlain(size), true);
      return { plain_size: size, sealed_size: sealed.length, sealed_sha256: hex(sha256(sealed)), ...(sealed.length <= shownUpTo ? { sealed: encodeBase64(sealed) } : {}) };
    }),
  };
}
