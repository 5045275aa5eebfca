import { concatBytes, utf8 } from './bytes';
import { hkdfSha256 } from './primitives';

const SENDER_MESSAGE_INFO = utf8('TavuSenderMsg');
const ZERO_SALT = new Uint8Array(32);

/** Cipher key (bytes 0–31) and nonce (32–43) = HKDF(message key, 32 zero bytes, "TavuSenderMsg", 44). */
export function senderMessageCipher(messageKey: Uint8Array): { key: Uint8Array; nonce: Uint8Array } {
  const out = hkdfSha256(messageKey, ZERO_SALT, SENDER_MESSAGE_INFO, 44);
  return { key: out.slice(0, 32), nonce: out.slice(32, 44) };
}

/** "TavuSK1|" conversation "|" sender device "|" chain "|" index "|". */
export function senderAssociatedData(conversationId: string, deviceId: string, chainId: string, index: number): Uint8Array {
  return utf8(`TavuSK1|${conversationId}|${deviceId}|${chainId}|${index}|`);
}

/** The signature covers the associated data followed by the ciphertext. */
export function senderSignatureInput(associatedData: Uint8Array, ciphertext: Uint8Array): Uint8Array {
  return concatBytes(associatedData, ciphertext);
}
