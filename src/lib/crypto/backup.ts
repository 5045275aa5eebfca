import { fromBase64, fromUtf8, isRecord, isSafeIndex, parseJson, toBase64, utf8 } from './bytes';
import { CryptoError } from './errors';
import { loadPrekeyStore, type PrekeyStore } from './prekeys';
import { aeadDecrypt, aeadEncrypt, type RandomSource, x25519KeyPair } from './primitives';
import { parseRatchetState } from './ratchetState';
import { clearSealKeys } from './sealKeys';
import type { CryptoContext } from './secretStore';
import { IDENTITY_KEY, PREKEYS_KEY, RATCHET_PREFIX, SIGNING_KEY } from './storageKeys';

export const BACKUP_PREFIX = 'TBv1.';
export const BACKUP_FILE_NAME = 'tavu-backup.tbv1';
export const BACKUP_ITERATIONS = 600_000;
const MIN_ITERATIONS = 10_000;
const MAX_ITERATIONS = 2_000_000;
const MIN_PASSWORD_LENGTH = 8;
const ALGORITHM = 'pbkdf2-sha256-chacha20poly1305';
const EXTRA_PREFIXES = ['tavu.safety.', 'tavu.lock.'];

export interface BackupPayload {
  v: 1;
  kind: 'tavu-backup';
  created_at: string;
  user_id: string;
  username: string;
  vault: Record<string, string>;
  extra: Record<string, string>;
}

/** Plain per-slot storage as the backup reads and writes it (the page's namespaced localStorage). */
export type PlainStorage = Pick<Storage, 'getItem' | 'setItem' | 'key' | 'length'>;

/** Where a restore lands: the vault's replacement of all sensitive entries, confirmed when it resolves. */
export interface RestoreTarget {
  replaceSensitive(entries: Record<string, string>): Promise<void>;
  plain: PlainStorage;
}

function isKeyEntryName(key: string): boolean {
  return key === IDENTITY_KEY || key === SIGNING_KEY || key === PREKEYS_KEY || key.startsWith(RATCHET_PREFIX);
}

function isExtraName(key: string): boolean {
  return EXTRA_PREFIXES.some((prefix) => key.startsWith(prefix));
}

export async function buildBackup(
  ctx: CryptoContext,
  plain: PlainStorage,
  userId: string,
  username: string,
  now: Date,
): Promise<BackupPayload> {
  const vault: Record<string, string> = {};
  const names = [IDENTITY_KEY, SIGNING_KEY, PREKEYS_KEY, ...(await ctx.store.keys(RATCHET_PREFIX))];
  for (const name of names) {
    const value = await ctx.store.get(name);
    if (value !== undefined) vault[name] = value;
  }
  const extra: Record<string, string> = {};
  for (let i = 0; i < plain.length; i++) {
    const name = plain.key(i);
    const value = name === null ? null : plain.getItem(name);
    if (name !== null && value !== null && isExtraName(name)) extra[name] = value;
  }
  return { v: 1, kind: 'tavu-backup', created_at: now.toISOString(), user_id: userId, username, vault, extra };
}

/** PBKDF2-HMAC-SHA-256 (password, salt, iterations) → 32-byte key, through WebCrypto for speed. */
export async function backupKey(password: string, salt: Uint8Array, iterations: number): Promise<Uint8Array> {
  const material = await crypto.subtle.importKey('raw', new Uint8Array(utf8(password)), 'PBKDF2', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: new Uint8Array(salt), iterations }, material, 256);
  return new Uint8Array(bits);
}

function checkedPassword(password: string): string {
  const trimmed = password.trim();
  if (trimmed.length < MIN_PASSWORD_LENGTH) throw new CryptoError('Yedek şifresi en az 8 karakter');
  return trimmed;
}

export async function encryptBackup(payload: BackupPayload, password: string, random: RandomSource): Promise<string> {
  const salt = random(16);
  const nonce = random(12);
  const key = await backupKey(checkedPassword(password), salt, BACKUP_ITERATIONS);
  const ct = aeadEncrypt(key, nonce, utf8(JSON.stringify(payload)));
  const file = { v: 1, alg: ALGORITHM, iter: BACKUP_ITERATIONS, salt: toBase64(salt), nonce: toBase64(nonce), ct: toBase64(ct) };
  return BACKUP_PREFIX + JSON.stringify(file);
}

export async function decryptBackup(text: string, password: string): Promise<BackupPayload> {
  const trimmed = text.trim();
  if (!trimmed.startsWith(BACKUP_PREFIX)) throw new CryptoError('Bu bir Tavu yedeği değil');
  const file = parseJson(trimmed.slice(BACKUP_PREFIX.length));
  if (!isRecord(file)) throw new CryptoError('Yedek bozulmuş');
  if (file.v !== 1 || file.salt === undefined || file.nonce === undefined || file.ct === undefined)
    throw new CryptoError('Yedek sürümü desteklenmiyor');
  const iterations = file.iter === undefined || Number(file.iter) === 0 ? BACKUP_ITERATIONS : Number(file.iter);
  if (!Number.isSafeInteger(iterations) || iterations < MIN_ITERATIONS || iterations > MAX_ITERATIONS)
    throw new CryptoError('Yedek kdf geçersiz');
  const salt = typeof file.salt === 'string' ? fromBase64(file.salt) : null;
  const nonce = typeof file.nonce === 'string' ? fromBase64(file.nonce) : null;
  const ct = typeof file.ct === 'string' ? fromBase64(file.ct) : null;
  if (!salt || nonce?.length !== 12 || !ct) throw new CryptoError('Şifre yanlış veya yedek bozulmuş');
  let payload: unknown;
  try {
    const key = await backupKey(password.trim(), salt, iterations);
    payload = parseJson(fromUtf8(aeadDecrypt(key, nonce, ct)));
  } catch {
    throw new CryptoError('Şifre yanlış veya yedek bozulmuş');
  }
  if (!isRecord(payload) || payload.kind !== 'tavu-backup' || !isRecord(payload.vault))
    throw new CryptoError('Yedek içeriği geçersiz');
  return payload as unknown as BackupPayload;
}

/**
 * Restored sending state must not be used again: the device may have sent with it after the
 * backup was made. Own sender keys are dropped, pairwise sending chains restart with a fresh
 * ratchet key, and one-time prekeys are replaced under ids never handed out before.
 */
function withoutSendingState(
  vault: Record<string, string>,
  random: RandomSource,
  localPrekeys: PrekeyStore | undefined,
): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [name, value] of Object.entries(vault)) {
    if (!isKeyEntryName(name) || typeof value !== 'string') continue;
    if (name.startsWith(`${RATCHET_PREFIX}sk.out.`) || name.endsWith('.init')) continue;
    if (name === PREKEYS_KEY) {
      out[name] = freshOneTimePrekeys(value, random, localPrekeys);
      continue;
    }
    const state = name.startsWith(`${RATCHET_PREFIX}sk.`) ? null : parseRatchetState(value);
    out[name] = state ? JSON.stringify({ ...state, sendChain: null, pn: state.nSend, nSend: 0 }) : value;
  }
  return out;
}

function freshOneTimePrekeys(value: string, random: RandomSource, local: PrekeyStore | undefined): string {
  const stored = parseJson(value);
  if (!isRecord(stored) || !Array.isArray(stored.oneTime) || !isSafeIndex(stored.nextId)) return value;
  const count = stored.oneTime.length;
  // Ids above both the backup's and this device's counters, so no peer holds a key under them.
  const firstId = Math.max(stored.nextId, local?.nextId ?? 0);
  const oneTime = Array.from({ length: count }, (_, i) => {
    const pair = x25519KeyPair(random);
    return { id: firstId + i, publicKey: toBase64(pair.publicKey), privateKey: toBase64(pair.privateKey) };
  });
  return JSON.stringify({ ...stored, oneTime, nextId: firstId + count });
}

/** Replaces this slot's key material with the backup's; nothing is written unless every check passes. */
export async function restoreBackup(
  ctx: CryptoContext,
  payload: BackupPayload,
  ownUserId: string | undefined,
  target: RestoreTarget,
): Promise<void> {
  if (payload.user_id && ownUserId && payload.user_id !== ownUserId) throw new CryptoError('Bu yedek başka hesaba ait');
  let localPrekeys: PrekeyStore | undefined;
  try {
    localPrekeys = await loadPrekeyStore(ctx);
  } catch {
    localPrekeys = undefined;
  }
  const entries = withoutSendingState(payload.vault, ctx.random, localPrekeys);
  await target.replaceSensitive(entries);
  clearSealKeys(ctx.store);
  for (const [name, value] of Object.entries(isRecord(payload.extra) ? payload.extra : {})) {
    if (isExtraName(name) && typeof value === 'string') target.plain.setItem(name, value);
  }
}
