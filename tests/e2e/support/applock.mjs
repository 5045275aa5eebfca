// The stored app lock of a returning user: a PIN hashed the way the client hashes it.
import { pbkdf2Sync } from 'node:crypto';

export const lockSalt = '0123456789abcdef0123456789abcdef';

/** The stored hash of `pin` under `lockSalt`. */
export function pinRecord(pin) {
  return `p2$200000$${pbkdf2Sync(pin, lockSalt, 200_000, 32, 'sha256').toString('hex')}`;
}

/** The storage entries of a lock on `pin`; `timeoutMs` how long the tab may be away before it locks again. */
export function lockEntries(pin, timeoutMs) {
  const entries = { 'tavu.lock.salt': lockSalt, 'tavu.lock.pin': pinRecord(pin) };
  if (timeoutMs !== undefined) entries['tavu.lock.timeout'] = String(timeoutMs);
  return entries;
}

/** Types `pin` into the lock screen of `page` and submits it. */
export async function enterPin(page, pin) {
  await page.fill('[data-screen="lock"] input[name="pin"]', pin);
  await page.press('[data-screen="lock"] input[name="pin"]', 'Enter');
}
