import { fromBase64Exact, isRecord, isSafeIndex, parseJson } from './bytes';
import { CryptoError } from './errors';

/** One session's stored state; keys are base64 as they sit in the vault. */
export interface RatchetState {
  rootKey: string;
  sendChain: string | null;
  recvChain: string | null;
  dhSendPub: string;
  dhSendPriv: string;
  dhRecv: string | null;
  nSend: number;
  nRecv: number;
  pn: number;
  skipped: Record<string, string>;
  established: true;
  adV2: boolean;
  /** Identity key of the device this session was set up with; every later message must come from it. */
  peerIdentity?: string;
  /** The user that device belongs to, when known. */
  peerUser?: string;
}

/** Kept by the initiator until the peer's first message decrypts. */
export interface InitRecord {
  spk_id: number;
  opk_id?: number;
  pq_id?: number;
  pq_ct?: string;
}

export interface RatchetHeader {
  dh: string;
  n: number;
  pn: number;
  v?: number;
  spk_id?: number;
  opk_id?: number;
  pq_id?: number;
  pq_ct?: string;
}

export const MAX_MESSAGE_NUMBER = 1_000_000;

function isMessageNumber(value: unknown): value is number {
  return isSafeIndex(value) && value < MAX_MESSAGE_NUMBER;
}

function isOptional(value: unknown, check: (v: unknown) => boolean): boolean {
  return value === undefined || check(value);
}

/** Parses and checks a received header text. */
export function parseHeader(text: string): RatchetHeader {
  const value = parseJson(text);
  const valid =
    isRecord(value) &&
    typeof value.dh === 'string' &&
    value.dh !== '' &&
    isMessageNumber(value.n) &&
    isMessageNumber(value.pn) &&
    (value.v === undefined || value.v === 1 || value.v === 2) &&
    isOptional(value.spk_id, isSafeIndex) &&
    isOptional(value.opk_id, isSafeIndex) &&
    isOptional(value.pq_id, isSafeIndex) &&
    isOptional(value.pq_ct, (v) => typeof v === 'string');
  if (!valid) throw new CryptoError('bad ratchet header');
  return value as unknown as RatchetHeader;
}

function isKey(value: unknown): boolean {
  return fromBase64Exact(value, 32) !== null;
}

function isNullableKey(value: unknown): boolean {
  return value === null || isKey(value);
}

/** The stored state, or null when the record is not a well-formed state. */
export function parseRatchetState(text: string): RatchetState | null {
  const value = parseJson(text);
  if (!isRecord(value) || value.established !== true) return null;
  const valid =
    isKey(value.rootKey) &&
    isNullableKey(value.sendChain) &&
    isNullableKey(value.recvChain) &&
    isKey(value.dhSendPub) &&
    isKey(value.dhSendPriv) &&
    (value.dhRecv === null || typeof value.dhRecv === 'string') &&
    isSafeIndex(value.nSend) &&
    isSafeIndex(value.nRecv) &&
    isSafeIndex(value.pn) &&
    isRecord(value.skipped) &&
    typeof value.adV2 === 'boolean' &&
    isOptional(value.peerIdentity, (v) => typeof v === 'string') &&
    isOptional(value.peerUser, (v) => typeof v === 'string');
  return valid ? (value as unknown as RatchetState) : null;
}

export function parseInitRecord(text: string | undefined): InitRecord | undefined {
  if (text === undefined) return undefined;
  const value = parseJson(text);
  if (!isRecord(value) || !isSafeIndex(value.spk_id)) return undefined;
  return value as unknown as InitRecord;
}

export function copyState(state: RatchetState): RatchetState {
  return { ...state, skipped: { ...state.skipped } };
}
