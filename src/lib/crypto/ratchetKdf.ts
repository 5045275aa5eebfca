import { concatBytes, uint32BE, utf8 } from './bytes';
import { hkdfSha256, hmacSha256 } from './primitives';

const RATCHET_INFO = utf8('TavuRatchet');
const X3DH_INFO = utf8('TavuX3DH');
const AD_V2_LABEL = utf8('TavuDRv2');
const ZERO_SALT = new Uint8Array(32);
const MESSAGE_KEY_BYTE = new Uint8Array([0x01]);
const CHAIN_KEY_BYTE = new Uint8Array([0x02]);

/** KDF_RK: HKDF(ikm = DH output, salt = root key, info "TavuRatchet") → new root ‖ chain key. */
export function kdfRootKey(rootKey: Uint8Array, dhOutput: Uint8Array): { rootKey: Uint8Array; chainKey: Uint8Array } {
  const out = hkdfSha256(dhOutput, rootKey, RATCHET_INFO, 64);
  return { rootKey: out.slice(0, 32), chainKey: out.slice(32, 64) };
}

/** KDF_CK: message key = HMAC(ck, 0x01), next chain key = HMAC(ck, 0x02). */
export function kdfChainKey(chainKey: Uint8Array): { messageKey: Uint8Array; chainKey: Uint8Array } {
  return { messageKey: hmacSha256(chainKey, MESSAGE_KEY_BYTE), chainKey: hmacSha256(chainKey, CHAIN_KEY_BYTE) };
}

/** SK = HKDF(DH1 ‖ DH2 ‖ DH3 [‖ DH4] [‖ PQ secret], salt 32 zero bytes, info "TavuX3DH"). */
export function x3dhSecret(dhOutputs: Uint8Array[], pqSharedSecret?: Uint8Array): Uint8Array {
  const ikm = concatBytes(...dhOutputs, ...(pqSharedSecret ? [pqSharedSecret] : []));
  return hkdfSha256(ikm, ZERO_SALT, X3DH_INFO, 32);
}

/** Associated data version 2: "TavuDRv2" ‖ dh (32 bytes) ‖ pn (u32 BE) ‖ n (u32 BE). */
export function associatedDataV2(dhPublic: Uint8Array, pn: number, n: number): Uint8Array {
  return concatBytes(AD_V2_LABEL, dhPublic, uint32BE(pn), uint32BE(n));
}

/** 12-byte nonce: eight zero bytes, then the message number as u32 BE. */
export function ratchetNonce(n: number): Uint8Array {
  return concatBytes(new Uint8Array(8), uint32BE(n));
}
