import { fromBase64, fromUtf8, isRecord, parseJson, toBase64, utf8 } from './bytes';
import type { SenderCheck } from './conversationKeys';
import { CryptoError, NotForThisDeviceError, SenderMismatchError } from './errors';
import type { RatchetHeader } from './ratchetState';
import { type CryptoContext, type KeepPlaintext, serialized } from './secretStore';
import { commitState, decryptUnlocked, prepareEncrypt } from './session';
import { deviceSessionId } from './storageKeys';

export const ENVELOPE_PREFIX = 'TSv2.';
export const MAX_ENVELOPE_DEVICES = 12;
export const MAX_ENVELOPE_LENGTH = 110 * 1024;
export const MAX_RECEIVED_ENVELOPE_LENGTH = 220 * 1024;

export interface Envelope {
  v: 2;
  f: string;
  k: string;
  t: Record<string, { c: string; h: RatchetHeader }>;
}

export function isEnvelope(text: string): boolean {
  return text.startsWith(ENVELOPE_PREFIX);
}

function plainOrder(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Encrypts `plaintext` once per recipient device; nothing is stored unless the whole envelope is built. */
export function sealForDevices(
  ctx: CryptoContext,
  plaintext: string,
  ownDeviceId: string,
  ownIdentityKey: string,
  recipientDeviceIds: string[],
): Promise<string> {
  return serialized(ctx.store, async () => {
    const recipients = [...new Set(recipientDeviceIds)].filter((id) => id !== ownDeviceId).sort(plainOrder);
    if (recipients.length === 0 || recipients.length > MAX_ENVELOPE_DEVICES)
      throw new CryptoError('Cihaz sayısı geçersiz', { count: recipients.length });
    const entries: Envelope['t'] = {};
    const states = [];
    for (const deviceId of recipients) {
      const sessionId = deviceSessionId(deviceId);
      const prepared = await prepareEncrypt(ctx, sessionId, plaintext).catch(() => {
        throw new CryptoError('Cihaz oturumu hazır değil', { device: deviceId });
      });
      entries[deviceId] = { c: prepared.ciphertext, h: prepared.header };
      states.push({ sessionId, state: prepared.state });
    }
    const envelope: Envelope = { v: 2, f: ownDeviceId, k: ownIdentityKey, t: entries };
    const text = ENVELOPE_PREFIX + toBase64(utf8(JSON.stringify(envelope)));
    if (text.length > MAX_ENVELOPE_LENGTH) throw new CryptoError('Mesaj çok büyük', { length: text.length });
    for (const { sessionId, state } of states) await commitState(ctx, sessionId, state);
    return text;
  });
}

/** The envelope object, or null for anything that is not a well-formed envelope. */
export function parseEnvelope(text: string): Envelope | null {
  if (!isEnvelope(text) || text.length > MAX_RECEIVED_ENVELOPE_LENGTH) return null;
  const bytes = fromBase64(text.slice(ENVELOPE_PREFIX.length));
  if (!bytes) return null;
  let json: string;
  try {
    json = fromUtf8(bytes);
  } catch {
    return null;
  }
  const value = parseJson(json);
  if (!isRecord(value) || value.v !== 2 || typeof value.f !== 'string' || typeof value.k !== 'string') return null;
  if (!isRecord(value.t)) return null;
  return value as unknown as Envelope;
}

/** Who the transport says sent the envelope; both must agree with the envelope itself. */
export interface EnvelopeSender {
  /** The message's `sender_device_id`. */
  deviceId: string;
  /** The message's sender user id, checked against the session's peer user. */
  userId?: string;
  check?: SenderCheck;
}

export function openEnvelope(
  ctx: CryptoContext,
  text: string,
  ownDeviceId: string,
  sender: EnvelopeSender,
  keep?: KeepPlaintext,
): Promise<string> {
  return serialized(ctx.store, async () => {
    const envelope = parseEnvelope(text);
    if (!envelope) throw new CryptoError('bad envelope');
    const entry = envelope.t[ownDeviceId];
    if (!isRecord(entry)) throw new NotForThisDeviceError({ device: ownDeviceId });
    if (typeof entry.c !== 'string' || !isRecord(entry.h)) throw new CryptoError('bad envelope');
    if (envelope.f !== sender.deviceId) throw new SenderMismatchError({ device: envelope.f });
    if (sender.check && !sender.check(envelope.k, envelope.f)) throw new SenderMismatchError({ device: envelope.f });
    return decryptUnlocked(ctx, deviceSessionId(envelope.f), envelope.k, entry.c, JSON.stringify(entry.h), {
      adoptIncomingInit: envelope.f < ownDeviceId,
      ...(sender.userId !== undefined ? { senderUser: sender.userId } : {}),
      ...(keep ? { keep } : {}),
    });
  });
}
