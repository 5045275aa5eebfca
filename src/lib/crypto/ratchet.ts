// The Double Ratchet over plain state records. Every function takes a state and returns a new one;
// the caller stores the result only when the whole operation succeeded.
import { fromBase64, fromBase64Exact, toBase64, utf8 } from './bytes';
import { CryptoError } from './errors';
import { aeadDecrypt, aeadEncrypt, dh, type RandomSource, x25519KeyPair } from './primitives';
import { associatedDataV2, kdfChainKey, kdfRootKey, ratchetNonce } from './ratchetKdf';
import { copyState, type InitRecord, type RatchetHeader, type RatchetState } from './ratchetState';

export const MAX_SKIP = 200;
export const MAX_SKIPPED_KEYS = 2000;

function key(text: string | null): Uint8Array {
  const bytes = text === null ? null : fromBase64(text);
  if (!bytes) throw new CryptoError('no send chain');
  return bytes;
}

function associatedData(header: RatchetHeader): Uint8Array | undefined {
  if (header.v !== 2) return undefined;
  const dhPublic = fromBase64Exact(header.dh, 32);
  if (!dhPublic) throw new CryptoError('bad ratchet dh key');
  return associatedDataV2(dhPublic, header.pn, header.n);
}

/** Encrypts one message; the returned state has the chain advanced. */
export function encryptStep(
  current: RatchetState,
  init: InitRecord | undefined,
  plaintext: string,
  random: RandomSource,
): { state: RatchetState; header: RatchetHeader; ciphertext: string } {
  const state = copyState(current);
  if (state.sendChain === null) {
    if (state.dhRecv === null) throw new CryptoError('no send chain');
    const next = x25519KeyPair(random);
    const derived = kdfRootKey(key(state.rootKey), dh(next.privateKey, key(state.dhRecv)));
    state.dhSendPub = toBase64(next.publicKey);
    state.dhSendPriv = toBase64(next.privateKey);
    state.rootKey = toBase64(derived.rootKey);
    state.sendChain = toBase64(derived.chainKey);
    state.nSend = 0;
  }
  const { messageKey, chainKey } = kdfChainKey(key(state.sendChain));
  const header: RatchetHeader = { dh: state.dhSendPub, n: state.nSend, pn: state.pn };
  if (state.adV2) header.v = 2;
  if (state.nSend === 0 && init) Object.assign(header, init);
  const ciphertext = aeadEncrypt(messageKey, ratchetNonce(state.nSend), utf8(plaintext), associatedData(header));
  state.sendChain = toBase64(chainKey);
  state.nSend += 1;
  return { state, header, ciphertext: toBase64(ciphertext) };
}

/** Derives and keeps the receiving chain's keys up to (not including) message `until`. */
function skipKeys(state: RatchetState, until: number): void {
  if (state.recvChain === null || state.dhRecv === null) return;
  if (until - state.nRecv > MAX_SKIP) throw new CryptoError('too many skipped', { from: state.nRecv, to: until });
  let chain = key(state.recvChain);
  while (state.nRecv < until) {
    const derived = kdfChainKey(chain);
    state.skipped[`${state.dhRecv}:${state.nRecv}`] = toBase64(derived.messageKey);
    chain = derived.chainKey;
    state.nRecv += 1;
  }
  state.recvChain = toBase64(chain);
  const names = Object.keys(state.skipped);
  for (let i = 0; i < names.length - MAX_SKIPPED_KEYS; i++) delete state.skipped[names[i] ?? ''];
}

function ratchetStep(state: RatchetState, header: RatchetHeader, random: RandomSource): void {
  const theirs = fromBase64Exact(header.dh, 32);
  if (!theirs) throw new CryptoError('bad ratchet dh key');
  state.pn = state.nSend;
  state.nSend = 0;
  state.nRecv = 0;
  state.dhRecv = header.dh;
  const received = kdfRootKey(key(state.rootKey), dh(key(state.dhSendPriv), theirs));
  state.recvChain = toBase64(received.chainKey);
  const next = x25519KeyPair(random);
  const sending = kdfRootKey(received.rootKey, dh(next.privateKey, theirs));
  state.dhSendPub = toBase64(next.publicKey);
  state.dhSendPriv = toBase64(next.privateKey);
  state.rootKey = toBase64(sending.rootKey);
  state.sendChain = toBase64(sending.chainKey);
}

function open(messageKey: Uint8Array, header: RatchetHeader, ciphertext: Uint8Array): Uint8Array {
  return aeadDecrypt(messageKey, ratchetNonce(header.n), ciphertext, associatedData(header));
}

/** Decrypts one message; throws without touching `current` on any failure. */
export function decryptStep(
  current: RatchetState,
  header: RatchetHeader,
  ciphertext: Uint8Array,
  random: RandomSource,
): { state: RatchetState; plaintext: Uint8Array } {
  if (current.adV2 && header.v !== 2) throw new CryptoError('ratchet downgrade rejected');
  const state = copyState(current);
  const skippedName = `${header.dh}:${header.n}`;
  const skippedKey = state.skipped[skippedName];
  if (skippedKey !== undefined) {
    const plaintext = open(key(skippedKey), header, ciphertext);
    delete state.skipped[skippedName];
    if (header.v === 2) state.adV2 = true;
    return { state, plaintext };
  }
  if (header.dh !== state.dhRecv) {
    skipKeys(state, header.pn);
    ratchetStep(state, header, random);
  } else if (header.n < state.nRecv) {
    throw new CryptoError('replayed message', { n: header.n });
  }
  skipKeys(state, header.n);
  if (state.recvChain === null) throw new CryptoError('no recv chain');
  const { messageKey, chainKey } = kdfChainKey(key(state.recvChain));
  const plaintext = open(messageKey, header, ciphertext);
  if (header.v === 2) state.adV2 = true;
  state.recvChain = toBase64(chainKey);
  state.nRecv = header.n + 1;
  return { state, plaintext };
}
