import { acceptedPqPrekey, bundleCaps, type FetchedBundle, verifySignedPrekey } from './bundle';
import { fromBase64, fromBase64Exact, toBase64 } from './bytes';
import { CryptoError } from './errors';
import type { PrekeyStore } from './prekeys';
import { dh, kemDecapsulate, kemEncapsulate, type KeyPair, type RandomSource, x25519KeyPair } from './primitives';
import { kdfRootKey, x3dhSecret } from './ratchetKdf';
import type { InitRecord, RatchetHeader, RatchetState } from './ratchetState';

function freshState(fields: Omit<RatchetState, 'nSend' | 'nRecv' | 'pn' | 'skipped' | 'established'>): RatchetState {
  return { ...fields, nSend: 0, nRecv: 0, pn: 0, skipped: {}, established: true };
}

/** Initiator side: the first state and the record whose ids travel in the first header. */
export function initiateSession(
  identity: KeyPair,
  bundle: FetchedBundle,
  random: RandomSource,
): { state: RatchetState; init: InitRecord } {
  if (!verifySignedPrekey(bundle)) throw new CryptoError('invalid signed prekey signature');
  const signedPrekey = fromBase64Exact(bundle.signed_prekey.public_key, 32);
  const peerIdentity = fromBase64Exact(bundle.identity_pubkey, 32);
  if (!signedPrekey || !peerIdentity) throw new CryptoError('invalid signed prekey signature');
  const oneTime = bundle.one_time_prekey ? fromBase64Exact(bundle.one_time_prekey.public_key, 32) : null;

  const ephemeral = x25519KeyPair(random);
  const dhs = [
    dh(identity.privateKey, signedPrekey),
    dh(ephemeral.privateKey, peerIdentity),
    dh(ephemeral.privateKey, signedPrekey),
  ];
  if (oneTime) dhs.push(dh(ephemeral.privateKey, oneTime));
  const pq = acceptedPqPrekey(bundle);
  const encapsulated = pq ? kemEncapsulate(pq.publicKey, random) : undefined;

  const sk = x3dhSecret(dhs, encapsulated?.sharedSecret);
  const { rootKey, chainKey } = kdfRootKey(sk, dh(ephemeral.privateKey, signedPrekey));
  const state = freshState({
    rootKey: toBase64(rootKey),
    sendChain: toBase64(chainKey),
    recvChain: null,
    dhSendPub: toBase64(ephemeral.publicKey),
    dhSendPriv: toBase64(ephemeral.privateKey),
    dhRecv: bundle.signed_prekey.public_key,
    adV2: bundleCaps(bundle).includes('dr2'),
    peerIdentity: bundle.identity_pubkey,
    ...(bundle.user_id !== undefined ? { peerUser: bundle.user_id } : {}),
  });
  const init: InitRecord = { spk_id: bundle.signed_prekey.key_id };
  if (oneTime && bundle.one_time_prekey) init.opk_id = bundle.one_time_prekey.key_id;
  if (pq && encapsulated) {
    init.pq_id = pq.id;
    init.pq_ct = toBase64(encapsulated.cipherText);
  }
  return { state, init };
}

/** Responder side, from the first message's header; names the one-time prekey to drop once it decrypts. */
export function acceptSession(
  identity: KeyPair,
  prekeys: PrekeyStore | undefined,
  header: RatchetHeader,
  senderIdentity: string | undefined,
  senderUser?: string,
): { state: RatchetState; consumedOneTimeId?: number } {
  if (senderIdentity === undefined) throw new CryptoError('no identity');
  const peerIdentity = fromBase64Exact(senderIdentity, 32);
  if (!peerIdentity) throw new CryptoError('no identity');
  if (!prekeys) throw new CryptoError('no local prekeys');
  const ephemeral = fromBase64Exact(header.dh, 32);
  if (!ephemeral) throw new CryptoError('bad ratchet dh key');
  const signedPrivate = fromBase64(prekeys.signed.privateKey) ?? new Uint8Array();

  const dhs = [
    dh(signedPrivate, peerIdentity),
    dh(identity.privateKey, ephemeral),
    dh(signedPrivate, ephemeral),
  ];
  if (header.opk_id !== undefined) {
    const oneTime = prekeys.oneTime.find((k) => k.id === header.opk_id);
    if (!oneTime) throw new CryptoError('one-time prekey unavailable', { opk_id: header.opk_id });
    dhs.push(dh(fromBase64(oneTime.privateKey) ?? new Uint8Array(), ephemeral));
  }
  let pqSecret: Uint8Array | undefined;
  if (header.pq_ct !== undefined) {
    const pq = prekeys.pq;
    const cipherText = fromBase64(header.pq_ct);
    const secretKey = pq ? fromBase64(pq.secretKey) : null;
    if (!pq || pq.id !== header.pq_id || !cipherText || !secretKey)
      throw new CryptoError('post-quantum prekey unavailable', { pq_id: header.pq_id ?? -1 });
    pqSecret = kemDecapsulate(cipherText, secretKey);
  }

  const sk = x3dhSecret(dhs, pqSecret);
  const { rootKey, chainKey } = kdfRootKey(sk, dh(signedPrivate, ephemeral));
  const state = freshState({
    rootKey: toBase64(rootKey),
    sendChain: null,
    recvChain: toBase64(chainKey),
    dhSendPub: prekeys.signed.publicKey,
    dhSendPriv: prekeys.signed.privateKey,
    dhRecv: header.dh,
    adV2: header.v === 2,
    peerIdentity: senderIdentity,
    ...(senderUser !== undefined ? { peerUser: senderUser } : {}),
  });
  return header.opk_id === undefined ? { state } : { state, consumedOneTimeId: header.opk_id };
}
