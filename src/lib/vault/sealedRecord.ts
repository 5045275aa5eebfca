/** The stored record format: a fresh 12-byte IV followed by the AES-256-GCM ciphertext and tag of the UTF-8 text. */

const ivBytes = 12;

export async function sealText(subtle: SubtleCrypto, key: CryptoKey, text: string): Promise<Uint8Array<ArrayBuffer>> {
  const iv = crypto.getRandomValues(new Uint8Array(ivBytes));
  const sealed = new Uint8Array(await subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(text)));
  const record = new Uint8Array(ivBytes + sealed.length);
  record.set(iv);
  record.set(sealed, ivBytes);
  return record;
}

/** The text, or null when the key does not open the record or it is malformed. */
export async function openText(subtle: SubtleCrypto, key: CryptoKey, record: unknown): Promise<string | null> {
  const bytes = asBytes(record);
  if (bytes === null || bytes.length < ivBytes + 16) return null;
  try {
    const plain = await subtle.decrypt({ name: 'AES-GCM', iv: bytes.subarray(0, ivBytes) }, key, bytes.subarray(ivBytes));
    return new TextDecoder('utf-8', { fatal: true }).decode(plain);
  } catch {
    return null;
  }
}

function asBytes(value: unknown): Uint8Array<ArrayBuffer> | null {
  if (value instanceof Uint8Array) return new Uint8Array(value);
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  return null;
}

export function generateLocalKey(subtle: SubtleCrypto): Promise<CryptoKey> {
  return subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
}

/** Imports the host's secret as a non-extractable key and wipes the bytes. */
export async function importHostKey(subtle: SubtleCrypto, secret: Uint8Array): Promise<CryptoKey> {
  const bytes = new Uint8Array(secret);
  try {
    return await subtle.importKey('raw', bytes, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);
  } finally {
    bytes.fill(0);
    secret.fill(0);
  }
}
