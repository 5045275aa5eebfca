import type { SessionApi } from '../session/apiFor';

export type Relation = 'friend' | 'incoming' | 'outgoing' | 'none';
const knownRelations: ReadonlySet<string> = new Set(['friend', 'incoming', 'outgoing']);

/** A person as the service answers them in searches, friend lists and requests. */
export interface FoundUser {
  id: string;
  username: string;
  display_name?: string;
  avatar_color?: string;
  identity_pubkey?: string;
  /** Left out when the service gave none or one this client does not know. */
  relation?: Exclude<Relation, 'none'>;
}

/** A missing or unknown relation counts as none. */
export function relationOf(person: { relation?: string | undefined }): Relation {
  return knownRelations.has(person.relation ?? '') ? (person.relation as Relation) : 'none';
}

/** A relation answered to a request we sent: anything unknown means the request went out. */
export function relationAfterRequest(answered: unknown): Relation {
  return typeof answered === 'string' && knownRelations.has(answered) ? (answered as Relation) : 'outgoing';
}

/** The text sent to the search: trimmed, without leading "@". */
export function searchText(query: string): string {
  return query.trim().replace(/^@+/, '');
}

/** A person record, or null when it lacks its id or username. */
export function parsePerson(value: unknown): FoundUser | null {
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Record<string, unknown>;
  if (typeof r['id'] !== 'string' || typeof r['username'] !== 'string') return null;
  const user: FoundUser = { id: r['id'], username: r['username'] };
  for (const field of ['display_name', 'avatar_color', 'identity_pubkey'] as const) {
    const text = r[field];
    if (typeof text === 'string' && text !== '') user[field] = text;
  }
  const relation = relationOf({ relation: typeof r['relation'] === 'string' ? r['relation'] : undefined });
  if (relation !== 'none') user.relation = relation;
  return user;
}

/** Searches users; malformed hits are skipped, and an empty text finds nobody without asking. */
export async function searchUsers(api: Pick<SessionApi, 'searchUsers'>, query: string): Promise<FoundUser[]> {
  const q = searchText(query);
  if (q === '') return [];
  const answer = (await api.searchUsers({ q })) as { users?: unknown } | null;
  return peopleOf(answer?.users);
}

/** The well-formed person records of a list answer; anything else reads as an empty list. */
export function peopleOf(list: unknown): FoundUser[] {
  return Array.isArray(list) ? list.map(parsePerson).filter((u): u is FoundUser => u !== null) : [];
}
