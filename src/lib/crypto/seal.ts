import { concatBytes, fromBase64, fromBase64Exact, fromUtf8, isRecord, parseJson, toBase64, utf8 } from './bytes';
import { type ConversationKeys, isEndToEnd, type SenderCheck } from './conversationKeys';
import { CryptoError, SenderMismatchError } from './errors';
import { identityKey } from './identity';
import { aeadDecrypt, aeadEncrypt, type KeyPair } from './primitives';
import type { CryptoContext } from './secretStore';
import { sealKey, secretBoxKey } from './sealKeys';

export const PAIRWISE_SEAL_PREFIX = 'TSv1.';
export const GROUP_SEAL_PREFIX = 'TSv1G.';
const SELF = '_self';

export function isSealed(text: string): boolean {
  return text.startsWith(PAIRWISE_SEAL_PREFIX) || text.startsWith(GROUP_SEAL_PREFIX);
}

/** nonce (12 random bytes) ‖ ChaCha20-Poly1305 ciphertext. */
function boxSeal(ctx: CryptoContext, key: Uint8Array, plaintext: Uint8Array): Uint8Array {
  const nonce = ctx.random(12);
  return concatBytes(nonce, aeadEncrypt(key, nonce, plaintext));
}

function boxOpen(key: Uint8Array, sealed: Uint8Array): Uint8Array {
  if (sealed.length < 12 + 16) throw new CryptoError('decryption failed');
  return aeadDecrypt(key, sealed.subarray(0, 12), sealed.subarray(12));
}

type Recipients = Map<string, string>;

/** Wrap index → identity key, following the conversation's key list or else its members. */
function recipientsOf(conversation: ConversationKeys, ownUserId: string, ownIdentity: string): Recipients | null {
  const recipients: Recipients = new Map();
  const sealKeys = conversation.seal_keys ?? [];
  if (sealKeys.length > 0) {
    for (const entry of sealKeys) {
      if (!entry.identity_pubkey) continue;
      recipients.set(entry.device_id, entry.identity_pubkey);
      if (!recipients.has(entry.user_id)) recipients.set(entry.user_id, entry.identity_pubkey);
    }
    return recipients;
  }
  const others = (conversation.members ?? []).filter((m) => m.id !== ownUserId && m.identity_pubkey);
  if (others.length === 0) return null;
  for (const member of others) recipients.set(member.id, member.identity_pubkey ?? '');
  const own = (conversation.members ?? []).find((m) => m.id === ownUserId && m.identity_pubkey);
  recipients.set(ownUserId, own?.identity_pubkey ?? ownIdentity);
  return recipients;
}

function groupSeal(ctx: CryptoContext, identity: KeyPair, conversation: ConversationKeys, text: string, recipients: Recipients): string {
  const contentKey = ctx.random(32);
  const nonce = ctx.random(12);
  const wraps: Record<string, string> = { [SELF]: toBase64(identity.publicKey) };
  const wrapContext = `${conversation.id}|wrap`;
  for (const [index, recipientKey] of recipients) {
    wraps[index] = toBase64(boxSeal(ctx, sealKey(ctx.store, identity.privateKey, recipientKey, wrapContext), contentKey));
  }
  const body = { n: toBase64(nonce), c: toBase64(aeadEncrypt(contentKey, nonce, utf8(text))), w: wraps };
  return GROUP_SEAL_PREFIX + toBase64(utf8(JSON.stringify(body)));
}

/**
 * Seals a text for a secret chat. Conversations that are not end-to-end encrypted get it back
 * unchanged; an encrypted one with no usable key fails instead of letting plaintext through.
 */
export async function sealFor(ctx: CryptoContext, text: string, conversation: ConversationKeys, ownUserId: string): Promise<string> {
  if (!isEndToEnd(conversation)) return text;
  if (conversation.type !== 'secret') throw new CryptoError('plaintext in encrypted conversation', { conversation: conversation.id });
  const identity = await identityKey(ctx);
  const ownIdentity = toBase64(identity.publicKey);
  const sealKeys = conversation.seal_keys ?? [];
  if (sealKeys.length === 0 && conversation.peer?.identity_pubkey) {
    const key = sealKey(ctx.store, identity.privateKey, conversation.peer.identity_pubkey, conversation.id);
    return PAIRWISE_SEAL_PREFIX + toBase64(boxSeal(ctx, key, utf8(text)));
  }
  const recipients = recipientsOf(conversation, ownUserId, ownIdentity);
  if (!recipients || recipients.size === 0)
    throw new CryptoError('plaintext in encrypted conversation', { conversation: conversation.id });
  return groupSeal(ctx, identity, conversation, text, recipients);
}

function openGroupSeal(
  ctx: CryptoContext,
  identity: KeyPair,
  conversation: ConversationKeys,
  body: Record<string, unknown>,
  index: string,
  sender: SealSender,
): string {
  const wraps = body.w;
  if (!isRecord(wraps) || typeof wraps[index] !== 'string') throw new CryptoError('no wrap', { index });
  const self = wraps[SELF];
  if (typeof self !== 'string' || fromBase64Exact(self, 32) === null) throw new CryptoError('no sender');
  if (sender.check && !sender.check(self, sender.deviceId)) throw new SenderMismatchError({ conversation: conversation.id });
  const wrapped = fromBase64(wraps[index]);
  const nonce = fromBase64Exact(body.n, 12);
  const content = typeof body.c === 'string' ? fromBase64(body.c) : null;
  if (!wrapped || !nonce || !content) throw new CryptoError('decryption failed');
  const contentKey = boxOpen(sealKey(ctx.store, identity.privateKey, self, `${conversation.id}|wrap`), wrapped);
  return fromUtf8(aeadDecrypt(contentKey, nonce, content));
}

/** Who sent the sealed text, as the transport reports it. */
export interface SealSender {
  deviceId: string;
  check?: SenderCheck;
}

/** Opens a sealed text; in an end-to-end conversation anything that is not sealed is refused. */
export async function unseal(
  ctx: CryptoContext,
  text: string,
  conversation: ConversationKeys,
  ownUserId: string,
  ownDeviceId: string,
  sender: SealSender,
): Promise<string> {
  if (text.startsWith(GROUP_SEAL_PREFIX)) {
    const raw = fromBase64(text.slice(GROUP_SEAL_PREFIX.length));
    let body: unknown;
    try {
      body = raw ? parseJson(fromUtf8(raw)) : undefined;
    } catch {
      body = undefined;
    }
    if (!isRecord(body)) throw new CryptoError('decryption failed');
    const identity = await identityKey(ctx);
    try {
      return openGroupSeal(ctx, identity, conversation, body, ownDeviceId, sender);
    } catch (error) {
      if (error instanceof SenderMismatchError) throw error;
      return openGroupSeal(ctx, identity, conversation, body, ownUserId, sender);
    }
  }
  if (text.startsWith(PAIRWISE_SEAL_PREFIX) && conversation.peer?.identity_pubkey) {
    const identity = await identityKey(ctx);
    const sealed = fromBase64(text.slice(PAIRWISE_SEAL_PREFIX.length));
    if (!sealed) throw new CryptoError('decryption failed');
    const key = sealKey(ctx.store, identity.privateKey, conversation.peer.identity_pubkey, conversation.id);
    return fromUtf8(boxOpen(key, sealed));
  }
  if (isEndToEnd(conversation)) throw new CryptoError('plaintext in encrypted conversation', { conversation: conversation.id });
  return text;
}

/** Opens a receive-only secret box of the oldest clients. */
export async function openSecretBox(ctx: CryptoContext, peerIdentity: string, text: string, conversationId: string): Promise<string> {
  const identity = await identityKey(ctx);
  const sealed = fromBase64(text);
  if (!sealed) throw new CryptoError('decryption failed');
  return fromUtf8(boxOpen(secretBoxKey(identity.privateKey, peerIdentity, conversationId), sealed));
}
