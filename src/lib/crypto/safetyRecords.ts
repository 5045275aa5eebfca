import { isRecord, parseJson } from './bytes';
import { compactSafetyNumber } from './safetyNumber';

export type SafetyStatus = 'none' | 'verified' | 'changed';

/** Plain per-slot storage for verification records. */
export type SafetyStorage = Pick<Storage, 'getItem' | 'setItem'>;

/** One of the peer's devices, as the pair's other side. */
export interface SafetyDevice {
  deviceId: string;
  identity: string;
  /** Platform code, as the service lists the device. */
  platform?: string;
  /** When the device was added (ISO time). */
  addedAt?: string;
}

/** This device with one of the peer's devices: their number and whether it was verified here. */
export interface SafetyPair {
  peer: SafetyDevice;
  compact: string;
  status: SafetyStatus;
}

interface VerificationRecord {
  fp: string;
  verified: boolean;
}

/**
 * Layout under "tavu.safety." + conversation id: {"devices": {peer device id: {fp, verified}}}, one
 * record per pair of this device with a peer device (identity keys are per device, so each pair has
 * its own number). The older single record {fp, verified} is still read: it belongs to the pair
 * whose number it holds.
 */
interface StoredRecords {
  devices: Record<string, VerificationRecord>;
  legacy?: VerificationRecord;
}

function recordKey(conversationId: string): string {
  return `tavu.safety.${conversationId}`;
}

function asRecord(value: unknown): VerificationRecord | null {
  return isRecord(value) && typeof value.fp === 'string' ? { fp: value.fp, verified: value.verified === true } : null;
}

function readRecords(storage: SafetyStorage, conversationId: string): StoredRecords {
  const value = parseJson(storage.getItem(recordKey(conversationId)) ?? '');
  const legacy = asRecord(value);
  if (legacy) return { devices: {}, legacy };
  const devices: Record<string, VerificationRecord> = {};
  if (isRecord(value) && isRecord(value.devices)) {
    for (const [deviceId, entry] of Object.entries(value.devices)) {
      const record = asRecord(entry);
      if (record) devices[deviceId] = record;
    }
  }
  return { devices };
}

function writeRecords(storage: SafetyStorage, conversationId: string, devices: Record<string, VerificationRecord>): void {
  storage.setItem(recordKey(conversationId), JSON.stringify({ devices }));
}

/**
 * The pairs of this device with each of the peer's devices, each with its status: "changed" when
 * the pair's number differs from the one recorded, "verified" when the recorded number was
 * confirmed, else "none". A pair seen for the first time is recorded unverified, so a device added
 * later is a new entry, never a change.
 */
export function safetyPairs(storage: SafetyStorage, conversationId: string, ownIdentity: string | undefined, peers: readonly SafetyDevice[]): SafetyPair[] {
  if (!ownIdentity) return [];
  const { devices, legacy } = readRecords(storage, conversationId);
  let dirty = legacy !== undefined;
  const pairs = peers.map((peer) => {
    const compact = compactSafetyNumber(ownIdentity, peer.identity);
    let record = devices[peer.deviceId];
    if (!record) {
      record = legacy?.fp === compact ? legacy : { fp: compact, verified: false };
      devices[peer.deviceId] = record;
      dirty = true;
    }
    const status: SafetyStatus = record.fp !== compact ? 'changed' : record.verified ? 'verified' : 'none';
    return { peer, compact, status };
  });
  if (dirty && pairs.length > 0) writeRecords(storage, conversationId, devices);
  return pairs;
}

/** Verified when every pair shown is; changed when any pair changed. */
export function overallStatus(pairs: readonly SafetyPair[]): SafetyStatus {
  if (pairs.some((p) => p.status === 'changed')) return 'changed';
  return pairs.length > 0 && pairs.every((p) => p.status === 'verified') ? 'verified' : 'none';
}

/** Records the pair's current number as confirmed. */
export function markVerified(storage: SafetyStorage, conversationId: string, ownIdentity: string, peer: SafetyDevice): void {
  const { devices } = readRecords(storage, conversationId);
  devices[peer.deviceId] = { fp: compactSafetyNumber(ownIdentity, peer.identity), verified: true };
  writeRecords(storage, conversationId, devices);
}
