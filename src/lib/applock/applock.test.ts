import { createHash, pbkdf2Sync } from 'node:crypto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import {
  clearLock,
  isChatLocked,
  lockDue,
  lockEnabled,
  lockoutRemaining,
  lockTimeout,
  markUnlocked,
  noteHidden,
  setChatLocked,
  setLockTimeout,
  setPin,
  verifyPin,
} from './lock';
import { lockoutMs, lockoutSuffix } from './lockout';
import { checkPin, hashPin, storedIterations } from './pinHash';

const salt = '00112233445566778899aabbccddeeff';
let local: MemoryStorage;
let tab: MemoryStorage;

beforeEach(() => {
  local = new MemoryStorage();
  tab = new MemoryStorage();
  vi.stubGlobal('localStorage', local);
  vi.stubGlobal('sessionStorage', tab);
});

function pbkdf2Record(pin: string, iterations: number): string {
  return `p2$${String(iterations)}$${pbkdf2Sync(pin, salt, iterations, 32, 'sha256').toString('hex')}`;
}

describe('PIN hashing', () => {
  it('matches PBKDF2-HMAC-SHA-256 over the salt text with 200,000 iterations', async () => {
    expect(await hashPin('1234', salt)).toBe(pbkdf2Record('1234', 200_000));
  });

  it.each([
    ['the lowest accepted count', 'p2$100000$' + '0'.repeat(64), 100_000],
    ['the highest accepted count', 'p2$2000000$' + '0'.repeat(64), 2_000_000],
    ['a count below the range', 'p2$50000$' + '0'.repeat(64), null],
    ['a count above the range', 'p2$2000001$' + '0'.repeat(64), null],
    ['a count that is not an integer', 'p2$1e5$' + '0'.repeat(64), null],
    ['a short digest', 'p2$200000$' + '0'.repeat(63), null],
  ])('reads %s', (_name, record, expected) => {
    expect(storedIterations(record)).toBe(expected);
  });

  it.each([
    ['a record with its own count', pbkdf2Record('4321', 100_000), '4321', { match: true, legacy: false }],
    ['the wrong PIN', pbkdf2Record('4321', 100_000), '4322', { match: false, legacy: false }],
    ['a count of 50,000 even with the right PIN', pbkdf2Record('4321', 50_000), '4321', { match: false, legacy: false }],
    ['the older SHA-256 form', createHash('sha256').update(`${salt}:4321`).digest('hex'), '4321', { match: true, legacy: true }],
    ['the older form with the wrong PIN', createHash('sha256').update(`${salt}:4321`).digest('hex'), '1234', { match: false, legacy: true }],
  ])('checks %s', async (_name, record, pin, expected) => {
    expect(await checkPin(pin, salt, record)).toEqual(expected);
  });
});

describe('lock-out times', () => {
  it.each([
    [0, 0],
    [5, 0],
    [6, 30_000],
    [7, 60_000],
    [8, 120_000],
    [9, 240_000],
    [10, 480_000],
    [11, 900_000],
    [40, 900_000],
  ])('%i failures lock for %i ms', (failures, ms) => {
    expect(lockoutMs(failures)).toBe(ms);
  });

  it.each([
    [0, ''],
    [1, ' (1 sn bekle)'],
    [29_001, ' (30 sn bekle)'],
    [30_000, ' (30 sn bekle)'],
  ])('%i ms remaining reads as %j', (remaining, suffix) => {
    expect(lockoutSuffix(remaining)).toBe(suffix);
  });
});

describe('the lock record', () => {
  it.each([
    ['four digits with a letter among them', '12a34', '1234'],
    ['eight digits', '12345678', '12345678'],
  ])('sets %s as the PIN', async (_name, entry, pin) => {
    await setPin(entry);
    expect(lockEnabled()).toBe(true);
    expect(local.getItem('tavu.lock.salt')).toMatch(/^[0-9a-f]{32}$/);
    expect(local.getItem('tavu.lock.pin')).toMatch(/^p2\$200000\$[0-9a-f]{64}$/);
    expect(await verifyPin(pin)).toBe(true);
    expect(tab.getItem('tavu.lock.unlocked')).toBe('1');
  });

  it.each([['three digits', '123'], ['nine digits', '123456789'], ['letters only', 'abcd']])('refuses %s', async (_name, entry) => {
    await expect(setPin(entry)).rejects.toThrow('PIN 4-8 haneli olmalı');
    expect(lockEnabled()).toBe(false);
  });

  it('refuses every PIN while no lock is set', async () => {
    expect(await verifyPin('1234')).toBe(false);
    expect(local.getItem('tavu.lk.fails')).toBeNull();
  });

  it('locks out after six wrong PINs without counting refused attempts, then doubles', async () => {
    await setPin('1234');
    const start = 1_000_000;
    for (let i = 0; i < 6; i++) expect(await verifyPin('9999', start)).toBe(false);
    expect(lockoutRemaining(start)).toBe(30_000);
    // The right PIN is refused during the lock-out and the attempt is not counted.
    expect(await verifyPin('1234', start + 29_999)).toBe(false);
    expect(local.getItem('tavu.lk.fails')).toBe('6');
    expect(await verifyPin('9999', start + 30_000)).toBe(false);
    expect(lockoutRemaining(start + 30_000)).toBe(60_000);
    expect(await verifyPin('1234', start + 90_000)).toBe(true);
    expect(local.getItem('tavu.lk.fails')).toBeNull();
    expect(lockoutRemaining(start + 90_000)).toBe(0);
  });

  it('accepts an older SHA-256 record once and replaces it with a PBKDF2 record', async () => {
    local.setItem('tavu.lock.salt', salt);
    local.setItem('tavu.lock.pin', createHash('sha256').update(`${salt}:2468`).digest('hex'));
    expect(await verifyPin('2468')).toBe(true);
    expect(local.getItem('tavu.lock.pin')).toBe(pbkdf2Record('2468', 200_000));
    expect(await verifyPin('2468')).toBe(true);
  });

  it('clearing the lock removes PIN, salt, locked chats, failures and the tab mark', async () => {
    await setPin('1234');
    setChatLocked('c1', true);
    await verifyPin('0000');
    clearLock();
    expect(lockEnabled()).toBe(false);
    expect(isChatLocked('c1')).toBe(false);
    expect(local.entries()).toEqual({});
    expect(tab.getItem('tavu.lock.unlocked')).toBeNull();
  });

  it.each([
    ['absent', null, 60_000],
    ['zero', '0', 0],
    ['five minutes', '300000', 300_000],
    ['negative', '-5', 60_000],
    ['not a number', 'soon', 60_000],
  ])('reads a %s timeout', (_name, stored, expected) => {
    if (stored !== null) local.setItem('tavu.lock.timeout', stored);
    expect(lockTimeout()).toBe(expected);
  });

  it('reads an unreadable locked-chat map as empty and keeps locks per conversation', () => {
    local.setItem('tavu.lock.chats', '{not json');
    expect(isChatLocked('c1')).toBe(false);
    setChatLocked('c1', true);
    setChatLocked('c2', true);
    setChatLocked('c1', false);
    expect([isChatLocked('c1'), isChatLocked('c2')]).toEqual([false, true]);
  });
});

describe('when the lock screen is due', () => {
  it.each([
    ['a tab that never entered the PIN', 60_000, false, null, 0, true],
    ['an unlocked tab that was never hidden', 60_000, true, null, 0, false],
    ['timeout 0 right after showing again', 0, true, 1_000, 1_000, true],
    ['a 10-second absence under 300 seconds', 300_000, true, 1_000, 11_000, false],
    ['an absence as long as the timeout', 300_000, true, 1_000, 301_000, true],
  ])('%s', async (_name, timeout, unlocked, hiddenAt, now, due) => {
    await setPin('1234');
    setLockTimeout(timeout);
    if (!unlocked) tab.removeItem('tavu.lock.unlocked');
    if (hiddenAt !== null) noteHidden(hiddenAt);
    expect(lockDue(now)).toBe(due);
  });

  it('is never due without a lock, and entering the PIN clears the hidden time', () => {
    noteHidden(0);
    expect(lockDue(10_000_000)).toBe(false);
    markUnlocked();
    expect(tab.getItem('tavu.lock.hidden')).toBeNull();
  });
});
