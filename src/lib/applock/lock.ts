import { localStore, readJson, tabStore } from '../storage/local';
import { lockoutMs } from './lockout';
import { checkPin, hashPin, newSalt, pinDigits } from './pinHash';

const keys = {
  pin: 'tavu.lock.pin',
  salt: 'tavu.lock.salt',
  timeout: 'tavu.lock.timeout',
  chats: 'tavu.lock.chats',
  hideChats: 'tavu.lock.hideChats',
  fails: 'tavu.lk.fails',
  until: 'tavu.lk.until',
  unlocked: 'tavu.lock.unlocked',
  hidden: 'tavu.lock.hidden',
} as const;

/** Fixed texts of the app lock. */
export const lockTexts = {
  pinLength: 'PIN 4-8 haneli olmalı',
} as const;

export class PinFormatError extends Error {
  override readonly name = 'PinFormatError';
  constructor() {
    super(lockTexts.pinLength);
  }
}

const defaultTimeoutMs = 60_000;

function readCount(key: string): number {
  const value = Number(localStore.get(key));
  return Number.isSafeInteger(value) && value > 0 ? value : 0;
}

function clearFailures(): void {
  localStore.remove(keys.fails);
  localStore.remove(keys.until);
}

export function lockEnabled(): boolean {
  return localStore.get(keys.pin) !== null && localStore.get(keys.salt) !== null;
}

/** Milliseconds until PIN entry is accepted again; 0 when no lock-out runs. */
export function lockoutRemaining(now = Date.now()): number {
  return Math.max(0, readCount(keys.until) - now);
}

/** Sets a new PIN (its digits, 4 to 8 of them) under a fresh salt, and counts this tab as unlocked. */
export async function setPin(entry: string): Promise<void> {
  const pin = pinDigits(entry);
  if (pin.length < 4 || pin.length > 8) throw new PinFormatError();
  const salt = newSalt();
  const hash = await hashPin(pin, salt);
  localStore.set(keys.salt, salt);
  localStore.set(keys.pin, hash);
  clearFailures();
  markUnlocked();
}

/** Checks a PIN; wrong entries count towards the lock-out, entries during a lock-out are refused uncounted. */
export async function verifyPin(entry: string, now = Date.now()): Promise<boolean> {
  const salt = localStore.get(keys.salt);
  const stored = localStore.get(keys.pin);
  if (salt === null || stored === null || lockoutRemaining(now) > 0) return false;
  const pin = pinDigits(entry);
  const { match, legacy } = await checkPin(pin, salt, stored);
  if (match) {
    clearFailures();
    if (legacy) localStore.set(keys.pin, await hashPin(pin, salt));
    return true;
  }
  const failures = readCount(keys.fails) + 1;
  localStore.set(keys.fails, String(failures));
  const wait = lockoutMs(failures);
  if (wait > 0) localStore.set(keys.until, String(now + wait));
  return false;
}

/** Turns the lock off: PIN, salt, locked chats, failures and this tab's mark go. */
export function clearLock(): void {
  for (const key of [keys.pin, keys.salt, keys.chats]) localStore.remove(key);
  clearFailures();
  tabStore.remove(keys.unlocked);
}

export function lockTimeout(): number {
  const text = localStore.get(keys.timeout);
  if (text === null || !/^\d+$/.test(text)) return defaultTimeoutMs;
  const value = Number(text);
  return Number.isSafeInteger(value) ? value : defaultTimeoutMs;
}

export function setLockTimeout(ms: number): void {
  if (Number.isSafeInteger(ms) && ms >= 0) localStore.set(keys.timeout, String(ms));
}

export function hideLockedChats(): boolean {
  return localStore.get(keys.hideChats) !== '0';
}

export function setHideLockedChats(hide: boolean): void {
  localStore.set(keys.hideChats, hide ? '1' : '0');
}

function lockedChats(): Record<string, true> {
  const map = readJson(keys.chats);
  if (typeof map !== 'object' || map === null || Array.isArray(map)) return {};
  return Object.fromEntries(Object.entries(map).filter(([, locked]) => locked === true)) as Record<string, true>;
}

export function isChatLocked(conversationId: string): boolean {
  return lockedChats()[conversationId] === true;
}

export function setChatLocked(conversationId: string, locked: boolean): void {
  const map = lockedChats();
  if (locked) map[conversationId] = true;
  else delete map[conversationId];
  localStore.set(keys.chats, JSON.stringify(map));
}

/** The PIN was entered in this tab: the lock stays away until the tab is hidden long enough. */
export function markUnlocked(): void {
  tabStore.set(keys.unlocked, '1');
  tabStore.remove(keys.hidden);
}

export function noteHidden(now = Date.now()): void {
  tabStore.set(keys.hidden, String(now));
}

/** Whether the lock screen belongs on the page now (at start, or as the tab becomes visible again). */
export function lockDue(now = Date.now()): boolean {
  if (!lockEnabled()) return false;
  if (tabStore.get(keys.unlocked) !== '1') return true;
  const hiddenText = tabStore.get(keys.hidden);
  if (hiddenText === null) return false;
  const timeout = lockTimeout();
  return timeout === 0 || now - Number(hiddenText) >= timeout;
}
