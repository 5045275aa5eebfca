import { sha256 } from '@noble/hashes/sha2.js';
import { utf8ToBytes } from '@noble/hashes/utils.js';

export const verificationEmojis = [
  '🐶', '🐱', '🐭', '🐹', '🐰', '🦊', '🐻', '🐼', '🐨', '🐯', '🦁', '🐮', '🐷', '🐸', '🐵', '🐔',
  '🐧', '🐦', '🦆', '🦉', '🐺', '🐴', '🦄', '🐝', '🐛', '🦋', '🐌', '🐞', '🐢', '🐍', '🐙', '🦀',
  '🐠', '🐬', '🐳', '🌵', '🌲', '🌴', '🍀', '🍄', '🌸', '🌻', '🌙', '⭐', '🔥', '🌈', '⚡', '❄️',
  '🍎', '🍌', '🍇', '🍓', '🍒', '🍑', '🥕', '🌽', '🍕', '🍔', '🎈', '🎁', '🔑', '🔔', '⚽', '🚗',
] as const;

const fingerprintLine = /^a=fingerprint:([A-Za-z0-9-]+)[ \t]+([0-9A-Fa-f]{2}(?::[0-9A-Fa-f]{2})*)[ \t]*$/;

/** The DTLS fingerprints of an SDP text as "algorithm FINGERPRINT", without repeats, sorted. */
export function fingerprintsOf(sdp: string): string[] {
  const found = new Set<string>();
  for (const line of sdp.split(/\r?\n/)) {
    const match = fingerprintLine.exec(line);
    if (match) found.add(`${match[1]!.toLowerCase()} ${match[2]!.toUpperCase()}`);
  }
  return [...found].sort();
}

/** Six symbols both ends derive alike from the two fingerprint sets; none without fingerprints on both sides. */
export function callEmojis(localSdp: string | null, remoteSdp: string | null): string[] | null {
  if (!localSdp || !remoteSdp) return null;
  const local = fingerprintsOf(localSdp);
  const remote = fingerprintsOf(remoteSdp);
  if (local.length === 0 || remote.length === 0) return null;
  const [first, second] = [local.join(','), remote.join(',')].sort();
  const hash = sha256(utf8ToBytes(`tavu-call-v1|${first}|${second}`));
  return Array.from(hash.slice(0, 6), (byte) => verificationEmojis[byte % 64]!);
}
