const defaultUploadLimit = 2_147_483_648;

let limit = defaultUploadLimit;

/** The largest file this account may upload, as the service last told it. */
export function uploadLimitBytes(): number {
  return limit;
}

export function setUploadLimitFrom(me: unknown): void {
  const bytes = Number((me as { plus?: { file_bytes?: unknown } } | null)?.plus?.file_bytes);
  if (Number.isFinite(bytes) && bytes > 0) limit = bytes;
}
