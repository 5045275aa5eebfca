import { describe, expect, it } from 'vitest';
import { toBase64 } from './bytes';
import { compactSafetyNumber } from './safetyNumber';
import { markVerified, overallStatus, type SafetyDevice, type SafetyPair, safetyPairs, type SafetyStatus } from './safetyRecords';

const key = (byte: number) => toBase64(new Uint8Array(32).fill(byte));
const me = key(1);
const laptop: SafetyDevice = { deviceId: 'a1', identity: key(2) };
const phone: SafetyDevice = { deviceId: 'a2', identity: key(3) };

class MemoryStorage {
  readonly items = new Map<string, string>();
  getItem(k: string): string | null {
    return this.items.get(k) ?? null;
  }
  setItem(k: string, v: string): void {
    this.items.set(k, v);
  }
}

const statuses = (pairs: SafetyPair[]) => Object.fromEntries(pairs.map((p) => [p.peer.deviceId, p.status]));

describe('verification records, one per pair of this device with a peer device', () => {
  it('a first view records each pair unverified without a warning; nothing is kept without this device’s key', () => {
    const storage = new MemoryStorage();
    expect(safetyPairs(storage, 'c1', undefined, [laptop])).toEqual([]);
    expect(storage.items.size).toBe(0);
    const pairs = safetyPairs(storage, 'c1', me, [laptop]);
    expect(pairs).toEqual([{ peer: laptop, compact: compactSafetyNumber(me, laptop.identity), status: 'none' }]);
    expect(JSON.parse(storage.getItem('tavu.safety.c1')!)).toEqual({ devices: { a1: { fp: compactSafetyNumber(me, laptop.identity), verified: false } } });
  });

  it.each<[string, (storage: MemoryStorage) => void, SafetyDevice[], string, Record<string, SafetyStatus>]>([
    ['a verified pair stays verified', () => undefined, [laptop], me, { a1: 'verified' }],
    ['a device added later is a new unverified entry, not a change', () => undefined, [laptop, phone], me, { a1: 'verified', a2: 'none' }],
    ['a device whose key changed is a change; the others are not', () => undefined, [{ ...laptop, identity: key(9) }, phone], me, { a1: 'changed', a2: 'none' }],
    ['a new key on this device changes every pair', () => undefined, [laptop], key(8), { a1: 'changed' }],
    ['an unreadable record counts as none', (storage) => storage.setItem('tavu.safety.c1', '{"devices":'), [laptop], me, { a1: 'none' }],
  ])('%s', (_case, spoil, peers, own, expected) => {
    const storage = new MemoryStorage();
    safetyPairs(storage, 'c1', me, [laptop]);
    markVerified(storage, 'c1', me, laptop);
    spoil(storage);
    expect(statuses(safetyPairs(storage, 'c1', own, peers))).toEqual(expected);
    // Reading again answers the same: a change stays a change until confirmed.
    expect(statuses(safetyPairs(storage, 'c1', own, peers))).toEqual(expected);
  });

  it('confirming a changed pair verifies it again', () => {
    const storage = new MemoryStorage();
    const rekeyed = { ...laptop, identity: key(9) };
    safetyPairs(storage, 'c1', me, [laptop]);
    markVerified(storage, 'c1', me, laptop);
    expect(statuses(safetyPairs(storage, 'c1', me, [rekeyed]))).toEqual({ a1: 'changed' });
    markVerified(storage, 'c1', me, rekeyed);
    expect(statuses(safetyPairs(storage, 'c1', me, [rekeyed]))).toEqual({ a1: 'verified' });
  });

  it.each<[string, boolean, SafetyDevice[], Record<string, SafetyStatus>]>([
    ['belongs to the pair whose number it holds', true, [laptop, phone], { a1: 'verified', a2: 'none' }],
    ['unverified, is an unverified entry', false, [laptop], { a1: 'none' }],
    ['for a number no pair has any more, is left behind', true, [phone], { a2: 'none' }],
  ])('an older single record, %s', (_case, verified, peers, expected) => {
    const storage = new MemoryStorage();
    storage.setItem('tavu.safety.c1', JSON.stringify({ fp: compactSafetyNumber(me, laptop.identity), verified }));
    expect(statuses(safetyPairs(storage, 'c1', me, peers))).toEqual(expected);
    expect(Object.keys(JSON.parse(storage.getItem('tavu.safety.c1')!))).toEqual(['devices']);
    expect(statuses(safetyPairs(storage, 'c1', me, peers))).toEqual(expected);
  });

  it.each<[SafetyStatus[], SafetyStatus]>([
    [[], 'none'],
    [['verified'], 'verified'],
    [['verified', 'verified'], 'verified'],
    [['verified', 'none'], 'none'],
    [['verified', 'changed'], 'changed'],
    [['none', 'changed'], 'changed'],
  ])('pairs %j read as %s for the conversation', (list, expected) => {
    expect(overallStatus(list.map((status, i) => ({ peer: { deviceId: `d${i}`, identity: '' }, compact: '', status })))).toBe(expected);
  });
});
