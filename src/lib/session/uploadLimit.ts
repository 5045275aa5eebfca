const defaultUploadLimit = 2_147_483_648;

// The limit belongs to the account it was read for: another account starts from the default.
let held: { userId: string; bytes: number } | null = null;

/** The largest file the account may upload, as the service last told it (2 GiB until it did). */
export function uploadLimitBytes(userId: string): number {
  return held !== null && held.userId === userId ? held.bytes : defaultUploadLimit;
}

/** Takes `plus.file_bytes` of a "/v1/me" answer; a missing or non-positive value means the default. */
export function setUploadLimitFrom(userId: string, me: unknown): void {
  const bytes = Number((me as { plus?: { file_bytes?: unknown } } | null)?.plus?.file_bytes);
  held = { userId, bytes: Number.isFinite(bytes) && bytes > 0 ? bytes : defaultUploadLimit };
}
