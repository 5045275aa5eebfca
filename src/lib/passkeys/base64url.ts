import { decodeBase64, encodeBase64 } from '../encoding/base64';

const base64url = /^[A-Za-z0-9_-]*$/;

/** Base64url without padding, as WebAuthn values travel to and from the service. */
export function encodeBase64url(bytes: ArrayBuffer | Uint8Array): string {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  return encodeBase64(view).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** Decodes base64url, with or without padding; null for any other text. */
export function decodeBase64url(text: string): Uint8Array | null {
  const bare = text.replace(/=+$/, '');
  if (!base64url.test(bare) || bare.length % 4 === 1) return null;
  const standard = bare.replace(/-/g, '+').replace(/_/g, '/');
  return decodeBase64(standard + '='.repeat((4 - (standard.length % 4)) % 4));
}
