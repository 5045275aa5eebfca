import { bytesEqual, fromBase64, fromBase64Exact, isRecord, isSafeIndex, parseJson, toBase64 } from '../crypto/bytes';
import { checkConsistencyAnswer, decodeHashes } from './consistencyAnswer';
import type { KtApi, PinStorage } from './ktApi';
import { leafHash, leafInput, verifyInclusion } from './merkle';
import { isTreeHead, verifyHead } from './treeHead';
import { checkWitnesses, sameHead, type WitnessConfig } from './witnesses';

export type BindingFailure =
  | 'unavailable'
  | 'malformed proof'
  | 'log key changed'
  | 'bad head signature'
  | 'the log lists a different key for this device'
  | 'inclusion proof failed'
  | 'log changed without growing'
  | 'the log was rewritten'
  | 'the log shrank'
  | 'a witness saw a different log';

export type BindingResult = { ok: true; witnessed?: number } | { ok: false; reason: BindingFailure };

export interface BindingContext {
  /** The signed-in user whose pinned head is used and advanced. */
  observer: string;
  api: KtApi;
  pins: PinStorage;
  witnesses?: WitnessConfig | null;
}

export interface DeviceKeys {
  userId: string;
  deviceId: string;
  identity: string;
  signing?: string;
}

interface PinnedHead {
  pub: string;
  size: number;
  root: string;
}

export function pinKey(observer: string): string {
  return `tavu.kt.${observer}`;
}

function readPin(pins: PinStorage, observer: string): PinnedHead | undefined {
  const value = parseJson(pins.getItem(pinKey(observer)) ?? '');
  if (!isRecord(value) || typeof value.pub !== 'string' || !isSafeIndex(value.size) || typeof value.root !== 'string')
    return undefined;
  return { pub: value.pub, size: value.size, root: value.root };
}

const fail = (reason: BindingFailure): BindingResult => ({ ok: false, reason });

/** Checks that the log lists exactly these keys for the device and only grew since the pinned head. */
export async function checkBinding(ctx: BindingContext, device: DeviceKeys): Promise<BindingResult> {
  let proofAnswer: unknown;
  let headAnswer: unknown;
  try {
    [proofAnswer, headAnswer] = await Promise.all([ctx.api.ktProof(device.userId, device.deviceId), ctx.api.ktHead()]);
  } catch {
    return fail('unavailable');
  }
  if (!isRecord(headAnswer) || typeof headAnswer.public_key !== 'string') return fail('malformed proof');
  if (!isRecord(proofAnswer) || !isRecord(proofAnswer.entry) || !isTreeHead(proofAnswer.head) || !Array.isArray(proofAnswer.proof))
    return fail('malformed proof');

  const pinned = readPin(ctx.pins, ctx.observer);
  if (pinned && pinned.pub !== headAnswer.public_key) return fail('log key changed');
  const logKey = fromBase64Exact(pinned?.pub ?? headAnswer.public_key, 32);
  const head = proofAnswer.head;
  const root = fromBase64Exact(head.root, 32);
  const proof = decodeHashes(proofAnswer.proof);
  if (!logKey || !root || !proof) return fail('malformed proof');
  if (!verifyHead(logKey, head)) return fail('bad head signature');

  const entry = proofAnswer.entry;
  if (
    entry.user_id !== device.userId ||
    entry.device_id !== device.deviceId ||
    entry.identity !== device.identity ||
    (device.signing !== undefined && entry.signing !== device.signing)
  )
    return fail('the log lists a different key for this device');
  if (typeof entry.signing !== 'string' || !isSafeIndex(entry.index)) return fail('malformed proof');
  const leaf = leafHash(leafInput(device.userId, device.deviceId, device.identity, entry.signing));
  if (!verifyInclusion(leaf, entry.index, head.size, proof, root)) return fail('inclusion proof failed');

  if (pinned && pinned.size > 0) {
    const pinnedRoot = fromBase64(pinned.root);
    if (pinnedRoot?.length !== 32) return fail('malformed proof');
    if (head.size === pinned.size && !bytesEqual(root, pinnedRoot)) return fail('log changed without growing');
    if (head.size < pinned.size) return fail('the log shrank');
    if (head.size > pinned.size) {
      let answer: unknown;
      try {
        answer = await ctx.api.ktConsistency(pinned.size);
      } catch {
        return fail('unavailable');
      }
      const result = checkConsistencyAnswer(logKey, answer, pinned.size, pinnedRoot);
      if (result.kind === 'malformed') return fail('malformed proof');
      if (result.kind === 'inconsistent') return fail('the log was rewritten');
      // The growth proven must end at the head the key was proven in, or that head may be a fork.
      const reached = sameHead(result.head, result.root, { size: head.size, root });
      if (reached === 'forked') return fail('the log was rewritten');
      if (reached === 'moved') return fail('unavailable');
    }
  }

  let witnessed: number | undefined;
  if (ctx.witnesses) {
    const result = await checkWitnesses(ctx.api, logKey, headAnswer.cosigs, ctx.witnesses, { size: head.size, root });
    if (!result.ok) return fail(result.reason);
    witnessed = result.witnessed;
  }

  const pin: PinnedHead = { pub: toBase64(logKey), size: head.size, root: head.root };
  ctx.pins.setItem(pinKey(ctx.observer), JSON.stringify(pin));
  return witnessed === undefined ? { ok: true } : { ok: true, witnessed };
}

/** Whether a binding result lets session set-up go ahead: verified, or a log that cannot be reached. */
export function allowsSessionSetUp(result: BindingResult): boolean {
  return result.ok || result.reason === 'unavailable';
}

/** True when the log's latest entry for this device carries another identity key. */
export function ownKeyMismatch(mine: unknown, deviceId: string, identity: string): boolean {
  if (!isRecord(mine) || !Array.isArray(mine.entries)) return false;
  const own = mine.entries.filter((e): e is Record<string, unknown> => isRecord(e) && e.device_id === deviceId);
  const last = own[own.length - 1];
  return last !== undefined && last.identity !== identity;
}
