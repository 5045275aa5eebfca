import { decodeBase64, encodeBase64 } from '../encoding/base64';
import { fileKeyBytes, maxPlainBytes } from './tmv1';

/** What an end-to-end encrypted media message carries: where the sealed object is and how to open it. */
export interface MediaDescriptor {
  wm: 1;
  url: string;
  k: string;
  t: string;
  n: string;
  s: number;
}

const uuid = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i;
const mediaPath = /^\/v1\/media\/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const maxDescriptorLength = 2048;
const maxTypeLength = 100;
const maxNameLength = 255;

/** The media id of a reference: the first UUID in it, or null. */
export function mediaIdOf(reference: string): string | null {
  return uuid.exec(reference)?.[0].toLowerCase() ?? null;
}

/** The descriptor's text, keys in their fixed order. */
export function descriptorText(descriptor: Omit<MediaDescriptor, 'wm'>): string {
  const { url, k, t, n, s } = descriptor;
  return JSON.stringify({ wm: 1, url, k, t, n, s });
}

export function newDescriptor(url: string, key: Uint8Array, type: string, name: string, size: number): string {
  return descriptorText({ url, k: encodeBase64(key), t: type, n: name, s: size });
}

/**
 * Reads an encrypted-media descriptor, strictly: a text of at most 2 048 characters starting "{"
 * that parses, with `wm` 1, texts `url`, `k`, `t` and `n`, a `url` that is exactly a media path,
 * an integer `s` from 0 to 4 000 MiB and a `k` of exactly 32 bytes. `t` and `n` are cut to 100 and
 * 255 characters. Anything else is not a descriptor (null).
 */
export function parseDescriptor(text: string): MediaDescriptor | null {
  if (!text.startsWith('{') || text.length > maxDescriptorLength) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const { wm, url, k, t, n, s } = value as Record<string, unknown>;
  if (wm !== 1 || typeof url !== 'string' || typeof k !== 'string' || typeof t !== 'string' || typeof n !== 'string') return null;
  if (!mediaPath.test(url)) return null;
  if (typeof s !== 'number' || !Number.isInteger(s) || s < 0 || s > maxPlainBytes) return null;
  if (fileKey({ k }) === null) return null;
  return { wm: 1, url, k, t: t.slice(0, maxTypeLength), n: n.slice(0, maxNameLength), s };
}

/** The descriptor's file key, or null when `k` is not standard base64 of 32 bytes. */
export function fileKey(descriptor: Pick<MediaDescriptor, 'k'>): Uint8Array | null {
  const key = decodeBase64(descriptor.k);
  return key !== null && key.length === fileKeyBytes ? key : null;
}
