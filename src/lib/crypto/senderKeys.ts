import { fromBase64, fromBase64Exact, fromUtf8, isRecord, isSafeIndex, parseJson, toBase64, utf8 } from './bytes';
import { CryptoError, MissingSenderKeyError } from './errors';
import { aeadDecrypt, aeadEncrypt, ed25519KeyPair, sign, verify } from './primitives';
import { kdfChainKey } from './ratchetKdf';
import { type CryptoContext, type KeepPlaintext, serialized } from './secretStore';
import { senderAssociatedData, senderMessageCipher, senderSignatureInput } from './senderKeyDerivation';
import { ownSenderKeyKey, receivedSenderKeyKey } from './storageKeys';

export const GROUP_PREFIX = 'TSg1.';
export const MAX_GROUP_MESSAGE_LENGTH = 120 * 1024;
export const MAX_RECEIVED_GROUP_LENGTH = 240 * 1024;
export const MAX_SENDER_SKIP = 2000;

export interface OwnSenderKey {
  chain: string;
  ck: string;
  i: number;
  signPriv: string;
  signPub: string;
  sentTo: string[];
}

export interface ReceivedSenderKey {
  ck: string;
  i: number;
  signPub: string;
  user: string;
  skipped: Record<string, string>;
}

export interface DistributionContent {
  t: 'skdm';
  conv: string;
  f: string;
  c: string;
  i: number;
  k: string;
  p: string;
}

export interface GroupMessage {
  v: 1;
  f: string;
  c: string;
  i: number;
  e: string;
  s: string;
}

const CHAIN_ID = /^[A-Za-z0-9]{1,32}$/;

export function isGroupMessage(text: string): boolean {
  return text.startsWith(GROUP_PREFIX);
}

function bytes(text: string): Uint8Array {
  return fromBase64(text) ?? new Uint8Array();
}

function newChainId(ctx: CryptoContext): string {
  return toBase64(ctx.random(16)).replace(/[^A-Za-z0-9]/g, '').slice(0, 16);
}

async function loadOwn(ctx: CryptoContext, conversationId: string): Promise<OwnSenderKey | undefined> {
  const value = parseJson((await ctx.store.get(ownSenderKeyKey(conversationId))) ?? '');
  if (!isRecord(value) || typeof value.chain !== 'string' || !isSafeIndex(value.i) || !Array.isArray(value.sentTo))
    return undefined;
  if (!fromBase64Exact(value.ck, 32) || !fromBase64Exact(value.signPriv, 32)) return undefined;
  return value as unknown as OwnSenderKey;
}

function saveOwn(ctx: CryptoContext, conversationId: string, key: OwnSenderKey): Promise<void> {
  return ctx.store.set(ownSenderKeyKey(conversationId), JSON.stringify(key));
}

function distributionOf(conversationId: string, ownDeviceId: string, key: OwnSenderKey): DistributionContent {
  return { t: 'skdm', conv: conversationId, f: ownDeviceId, c: key.chain, i: key.i, k: key.ck, p: key.signPub };
}

/**
 * Makes sure a sender key exists that no former recipient holds, and says which recipients still
 * need it. A device joins `sentTo` only through `markDistributed`, once its copy was acknowledged.
 */
export function prepareSenderKey(
  ctx: CryptoContext,
  conversationId: string,
  ownDeviceId: string,
  recipientDeviceIds: string[],
): Promise<{ content: DistributionContent | null; devices: string[] }> {
  return serialized(ctx.store, async () => {
    const recipients = [...new Set(recipientDeviceIds)].filter((id) => id !== ownDeviceId);
    let key = await loadOwn(ctx, conversationId);
    if (!key || key.sentTo.some((id) => !recipients.includes(id))) {
      const signing = ed25519KeyPair(ctx.random);
      key = {
        chain: newChainId(ctx),
        ck: toBase64(ctx.random(32)),
        i: 0,
        signPriv: toBase64(signing.privateKey),
        signPub: toBase64(signing.publicKey),
        sentTo: [],
      };
      await saveOwn(ctx, conversationId, key);
    }
    const sentTo = key.sentTo;
    const devices = recipients.filter((id) => !sentTo.includes(id));
    return { content: devices.length > 0 ? distributionOf(conversationId, ownDeviceId, key) : null, devices };
  });
}

/** Records that `deviceIds` acknowledged the current chain. */
export function markDistributed(ctx: CryptoContext, conversationId: string, deviceIds: string[]): Promise<void> {
  return serialized(ctx.store, async () => {
    const key = await loadOwn(ctx, conversationId);
    if (!key) return;
    key.sentTo = [...new Set([...key.sentTo, ...deviceIds])];
    await saveOwn(ctx, conversationId, key);
  });
}

export function groupEncrypt(
  ctx: CryptoContext,
  conversationId: string,
  ownDeviceId: string,
  text: string,
): Promise<string> {
  return serialized(ctx.store, async () => {
    const key = await loadOwn(ctx, conversationId);
    if (!key) throw new CryptoError('no sender key', { conversation: conversationId });
    const { messageKey, chainKey } = kdfChainKey(bytes(key.ck));
    const cipher = senderMessageCipher(messageKey);
    const ad = senderAssociatedData(conversationId, ownDeviceId, key.chain, key.i);
    const e = aeadEncrypt(cipher.key, cipher.nonce, utf8(text), ad);
    const s = sign(bytes(key.signPriv), senderSignatureInput(ad, e));
    const message: GroupMessage = { v: 1, f: ownDeviceId, c: key.chain, i: key.i, e: toBase64(e), s: toBase64(s) };
    const out = GROUP_PREFIX + toBase64(utf8(JSON.stringify(message)));
    if (out.length > MAX_GROUP_MESSAGE_LENGTH) throw new CryptoError('Mesaj çok büyük', { length: out.length });
    await saveOwn(ctx, conversationId, { ...key, ck: toBase64(chainKey), i: key.i + 1 });
    return out;
  });
}

function isValidDistribution(value: unknown, conversationId: string, senderDeviceId: string): value is DistributionContent {
  return (
    isRecord(value) &&
    value.t === 'skdm' &&
    value.conv === conversationId &&
    value.f === senderDeviceId &&
    isSafeIndex(value.i) &&
    typeof value.c === 'string' &&
    CHAIN_ID.test(value.c) &&
    fromBase64Exact(value.k, 32) !== null &&
    fromBase64Exact(value.p, 32) !== null
  );
}

/** Stores a received chain; a chain already known is kept as it is, so a replay cannot rewind it. */
export function acceptDistribution(
  ctx: CryptoContext,
  conversationId: string,
  senderDeviceId: string,
  senderUserId: string,
  content: unknown,
): Promise<boolean> {
  return serialized(ctx.store, async () => {
    if (!isValidDistribution(content, conversationId, senderDeviceId)) return false;
    const storageKey = receivedSenderKeyKey(conversationId, senderDeviceId, content.c);
    if ((await ctx.store.get(storageKey)) !== undefined) return true;
    const received: ReceivedSenderKey = { ck: content.k, i: content.i, signPub: content.p, user: senderUserId, skipped: {} };
    await ctx.store.set(storageKey, JSON.stringify(received));
    return true;
  });
}

export function parseGroupMessage(text: string): GroupMessage | null {
  if (!isGroupMessage(text) || text.length > MAX_RECEIVED_GROUP_LENGTH) return null;
  const raw = fromBase64(text.slice(GROUP_PREFIX.length));
  if (!raw) return null;
  let value: unknown;
  try {
    value = parseJson(fromUtf8(raw));
  } catch {
    return null;
  }
  if (!isRecord(value) || value.v !== 1 || typeof value.f !== 'string' || typeof value.c !== 'string') return null;
  if (!isSafeIndex(value.i) || typeof value.e !== 'string' || typeof value.s !== 'string') return null;
  return value as unknown as GroupMessage;
}

function parseReceived(text: string | undefined): ReceivedSenderKey | undefined {
  const value = parseJson(text ?? '');
  if (!isRecord(value) || !fromBase64Exact(value.ck, 32) || !isSafeIndex(value.i) || !isRecord(value.skipped))
    return undefined;
  return value as unknown as ReceivedSenderKey;
}

export interface GroupSender {
  /** The message's sender user id; must be who distributed the chain. */
  userId?: string;
  /** The message's `sender_device_id`; must be the device named in the message. */
  deviceId?: string;
}

export function groupDecrypt(
  ctx: CryptoContext,
  conversationId: string,
  text: string,
  sender: GroupSender = {},
  keep?: KeepPlaintext,
): Promise<{ plaintext: string; senderDeviceId: string }> {
  return serialized(ctx.store, async () => {
    const message = parseGroupMessage(text);
    if (!message) throw new CryptoError('bad group message');
    const storageKey = receivedSenderKeyKey(conversationId, message.f, message.c);
    const key = parseReceived(await ctx.store.get(storageKey));
    if (!key) throw new MissingSenderKeyError({ conversation: conversationId, device: message.f });
    if ((sender.userId !== undefined && sender.userId !== key.user) || (sender.deviceId !== undefined && sender.deviceId !== message.f))
      throw new CryptoError('sender does not own this key', { device: message.f });

    const ad = senderAssociatedData(conversationId, message.f, message.c, message.i);
    const e = fromBase64(message.e);
    const signature = fromBase64Exact(message.s, 64);
    const signPub = fromBase64Exact(key.signPub, 32);
    if (!e || !signature || !signPub || !verify(signPub, senderSignatureInput(ad, e), signature))
      throw new CryptoError('bad signature', { device: message.f });

    const next: ReceivedSenderKey = { ...key, skipped: { ...key.skipped } };
    let messageKey: Uint8Array;
    const skipped = next.skipped[String(message.i)];
    if (skipped !== undefined) {
      messageKey = bytes(skipped);
      delete next.skipped[String(message.i)];
    } else {
      if (message.i < key.i) throw new CryptoError('replayed message', { index: message.i });
      if (message.i - key.i > MAX_SENDER_SKIP) throw new CryptoError('too many skipped', { index: message.i });
      let chain = bytes(key.ck);
      for (let index = key.i; index < message.i; index++) {
        const derived = kdfChainKey(chain);
        next.skipped[String(index)] = toBase64(derived.messageKey);
        chain = derived.chainKey;
      }
      const derived = kdfChainKey(chain);
      messageKey = derived.messageKey;
      next.ck = toBase64(derived.chainKey);
      next.i = message.i + 1;
      const indices = Object.keys(next.skipped).map(Number).sort((a, b) => a - b);
      for (const index of indices.slice(0, Math.max(0, indices.length - MAX_SENDER_SKIP))) delete next.skipped[String(index)];
    }
    const cipher = senderMessageCipher(messageKey);
    let plaintext: string;
    try {
      plaintext = fromUtf8(aeadDecrypt(cipher.key, cipher.nonce, e, ad));
    } catch {
      throw new CryptoError('decryption failed', { device: message.f });
    }
    keep?.(plaintext);
    await ctx.store.set(storageKey, JSON.stringify(next));
    return { plaintext, senderDeviceId: message.f };
  });
}
