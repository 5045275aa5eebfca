const freeFailures = 5;
const firstLockoutMs = 30_000;
const longestLockoutMs = 15 * 60_000;

/** How long PIN entry is refused after `failures` consecutive wrong entries: 0 up to five, then doubling from 30 s up to 15 min. */
export function lockoutMs(failures: number): number {
  if (failures <= freeFailures) return 0;
  return Math.min(longestLockoutMs, firstLockoutMs * 2 ** (failures - freeFailures - 1));
}

/** The suffix of the wrong-PIN message while a lock-out runs. */
export function lockoutSuffix(remainingMs: number): string {
  return remainingMs > 0 ? ` (${String(Math.ceil(remainingMs / 1000))} sn bekle)` : '';
}
