import type { FetchedBundle } from './bundle';
import { fromBase64, fromUtf8 } from './bytes';
import { CryptoError, SenderMismatchError } from './errors';
import { loadIdentityKey } from './identity';
import { loadPrekeyStore, savePrekeyStore } from './prekeys';
import { decryptStep, encryptStep } from './ratchet';
import {
  type InitRecord,
  parseHeader,
  parseInitRecord,
  parseRatchetState,
  type RatchetHeader,
  type RatchetState,
} from './ratchetState';
import { type CryptoContext, type KeepPlaintext, serialized } from './secretStore';
import { initRecordKey, ratchetKey } from './storageKeys';
import { acceptSession, initiateSession } from './x3dh';

export interface RatchetMessage {
  ciphertext: string;
  header: RatchetHeader;
}

export interface DecryptOptions {
  /** Drop an own unanswered set-up when the peer's set-up wins the tie-break. */
  adoptIncomingInit?: boolean;
  /** The user the message claims to come from; must match the session's peer user when both are known. */
  senderUser?: string;
  keep?: KeepPlaintext;
}

export async function loadState(ctx: CryptoContext, sessionId: string): Promise<RatchetState | undefined> {
  const text = await ctx.store.get(ratchetKey(sessionId));
  return text === undefined ? undefined : (parseRatchetState(text) ?? undefined);
}

async function loadInit(ctx: CryptoContext, sessionId: string): Promise<InitRecord | undefined> {
  return parseInitRecord(await ctx.store.get(initRecordKey(sessionId)));
}

/** Initiator set-up from the peer device's bundle; replaces any state under that id. */
export function startSession(ctx: CryptoContext, sessionId: string, bundle: FetchedBundle): Promise<void> {
  return serialized(ctx.store, async () => {
    const identity = await loadIdentityKey(ctx);
    const { state, init } = initiateSession(identity, bundle, ctx.random);
    await ctx.store.set(ratchetKey(sessionId), JSON.stringify(state));
    await ctx.store.set(initRecordKey(sessionId), JSON.stringify(init));
  });
}

export async function hasSession(ctx: CryptoContext, sessionId: string): Promise<boolean> {
  try {
    return (await loadState(ctx, sessionId)) !== undefined;
  } catch {
    return false;
  }
}

/** Encrypts without storing; the caller commits `state` once everything it builds has succeeded. */
export async function prepareEncrypt(
  ctx: CryptoContext,
  sessionId: string,
  plaintext: string,
): Promise<RatchetMessage & { state: RatchetState }> {
  const state = await loadState(ctx, sessionId);
  if (!state) throw new CryptoError('no send chain', { session: sessionId });
  return encryptStep(state, await loadInit(ctx, sessionId), plaintext, ctx.random);
}

export function commitState(ctx: CryptoContext, sessionId: string, state: RatchetState): Promise<void> {
  return ctx.store.set(ratchetKey(sessionId), JSON.stringify(state));
}

export function ratchetEncrypt(ctx: CryptoContext, sessionId: string, plaintext: string): Promise<RatchetMessage> {
  return serialized(ctx.store, async () => {
    const { state, ciphertext, header } = await prepareEncrypt(ctx, sessionId, plaintext);
    await commitState(ctx, sessionId, state);
    return { ciphertext, header };
  });
}

export async function decryptUnlocked(
  ctx: CryptoContext,
  sessionId: string,
  senderIdentity: string | undefined,
  ciphertext: string,
  headerText: string,
  options: DecryptOptions,
): Promise<string> {
  const header = parseHeader(headerText);
  let existing = await loadState(ctx, sessionId);
  if (existing && options.adoptIncomingInit && header.spk_id !== undefined && existing.recvChain === null) {
    existing = undefined;
  }
  if (existing?.peerIdentity !== undefined && senderIdentity !== undefined && existing.peerIdentity !== senderIdentity) {
    throw new SenderMismatchError({ session: sessionId });
  }
  if (existing?.peerUser !== undefined && options.senderUser !== undefined && existing.peerUser !== options.senderUser) {
    throw new SenderMismatchError({ session: sessionId });
  }
  const prekeys = existing ? undefined : await loadPrekeyStore(ctx);
  const accepted = existing
    ? { state: existing }
    : acceptSession(await loadIdentityKey(ctx), prekeys, header, senderIdentity, options.senderUser);

  const body = fromBase64(ciphertext);
  if (!body) throw new CryptoError('decryption failed', { session: sessionId });
  const { state, plaintext } = decryptStep(accepted.state, header, body, ctx.random);
  let text: string;
  try {
    text = fromUtf8(plaintext);
  } catch {
    throw new CryptoError('decryption failed', { session: sessionId });
  }

  options.keep?.(text);
  await commitState(ctx, sessionId, state);
  await ctx.store.remove(initRecordKey(sessionId));
  const consumed = 'consumedOneTimeId' in accepted ? accepted.consumedOneTimeId : undefined;
  if (prekeys && consumed !== undefined) {
    await savePrekeyStore(ctx, { ...prekeys, oneTime: prekeys.oneTime.filter((k) => k.id !== consumed) });
  }
  return text;
}

/** Decrypts one message of a session, setting the session up as responder when none exists. */
export function ratchetDecrypt(
  ctx: CryptoContext,
  sessionId: string,
  senderIdentity: string | undefined,
  ciphertext: string,
  headerText: string,
  options: DecryptOptions = {},
): Promise<string> {
  return serialized(ctx.store, () => decryptUnlocked(ctx, sessionId, senderIdentity, ciphertext, headerText, options));
}
