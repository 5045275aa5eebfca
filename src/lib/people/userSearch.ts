import type { SessionApi } from '../session/apiFor';

/** A person found by the user search. */
export interface FoundUser {
  id: string;
  username: string;
  display_name?: string;
  avatar_color?: string;
  identity_pubkey?: string;
}

/** The text sent to the search: trimmed, without leading "@". */
export function searchText(query: string): string {
  return query.trim().replace(/^@+/, '');
}

function parseUser(value: unknown): FoundUser | null {
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Record<string, unknown>;
  if (typeof r['id'] !== 'string' || typeof r['username'] !== 'string') return null;
  const user: FoundUser = { id: r['id'], username: r['username'] };
  for (const field of ['display_name', 'avatar_color', 'identity_pubkey'] as const) {
    const text = r[field];
    if (typeof text === 'string' && text !== '') user[field] = text;
  }
  return user;
}

/** Searches users; malformed hits are skipped, and an empty text finds nobody without asking. */
export async function searchUsers(api: Pick<SessionApi, 'searchUsers'>, query: string): Promise<FoundUser[]> {
  const q = searchText(query);
  if (q === '') return [];
  const answer = (await api.searchUsers({ q })) as { users?: unknown } | null;
  const users = Array.isArray(answer?.users) ? answer.users : [];
  return users.map(parseUser).filter((u): u is FoundUser => u !== null);
}
