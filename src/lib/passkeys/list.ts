import { passkeyTexts } from './errors';

export interface PasskeyEntry {
  id: string;
  name: string;
  createdAt: string;
}

/** The passkeys listed in a service answer (the account's list, or those left after a password reset); null without a list. */
export function readPasskeys(answer: unknown): PasskeyEntry[] | null {
  const list = (answer as { passkeys?: unknown } | null)?.passkeys;
  if (!Array.isArray(list)) return null;
  const entries: PasskeyEntry[] = [];
  for (const item of list as unknown[]) {
    const record = typeof item === 'object' && item !== null ? (item as Record<string, unknown>) : {};
    // Without an id a passkey cannot be deleted, so it is not offered.
    if (typeof record['id'] !== 'string' || record['id'] === '') continue;
    const name = typeof record['name'] === 'string' ? record['name'].trim() : '';
    entries.push({
      id: record['id'],
      name: name === '' ? passkeyTexts.defaultName : name,
      createdAt: typeof record['created_at'] === 'string' ? record['created_at'] : '',
    });
  }
  return entries;
}

/** A passkey's creation time in the interface language; empty when the service's time cannot be read. */
export function formatCreated(createdAt: string, lang: string): string {
  const when = new Date(createdAt);
  if (createdAt === '' || Number.isNaN(when.getTime())) return '';
  const options: Intl.DateTimeFormatOptions = { dateStyle: 'medium', timeStyle: 'short' };
  try {
    return new Intl.DateTimeFormat(lang, options).format(when);
  } catch {
    // A language tag the platform does not know.
    return new Intl.DateTimeFormat('en', options).format(when);
  }
}
