import { ApiError, errorText } from '../api/errors';
import type { SessionApi } from '../session/apiFor';
import { type FoundUser, peopleOf, parsePerson, type Relation, relationAfterRequest, searchText, searchUsers } from './userSearch';
import { lookupPhones } from './phonebook';
import { ownCodeNoticeSeconds, peopleTexts, requestNoticeSeconds, searchNoticeSeconds } from './texts';

export interface PeopleState {
  friends: FoundUser[];
  /** Requests others sent us. */
  incoming: FoundUser[];
  /** Requests we sent. */
  outgoing: FoundUser[];
  /** People we blocked, so that a block can be undone. */
  blocked: FoundUser[];
  /** The people of the last user search, and its text. */
  searchHits: FoundUser[];
  query: string;
  /** The lists have been answered at least once. */
  loaded: boolean;
}

export const emptyPeopleState: PeopleState = { friends: [], incoming: [], outgoing: [], blocked: [], searchHits: [], query: '', loaded: false };

export type PeopleApi = Pick<
  SessionApi,
  | 'friends'
  | 'friendRequests'
  | 'blocks'
  | 'sendFriendRequest'
  | 'acceptFriend'
  | 'declineFriend'
  | 'removeFriend'
  | 'block'
  | 'unblock'
  | 'searchUsers'
  | 'lookupPhones'
  | 'meQr'
  | 'rotateMeQr'
>;

/** What the people store reaches outside itself, for one session. */
export interface PeopleDeps {
  api: PeopleApi;
  /** The notice banner over the main screen. */
  notice(text: string, seconds: number): void;
  /** After a block: the person's chats leave the list, and the open one closes. */
  forgetPeerChats(userId: string): void;
  /** Opens the chat with a person, sending a request first unless they are friends. */
  startChat(person: FoundUser): Promise<unknown>;
}

/** Whom a contact code or add link names; any part may be missing. */
export interface ContactIdent {
  username?: string | undefined;
  userId?: string | undefined;
  token?: string | undefined;
}

/** The fields of a friend request for a typed name, e-mail or phone number; absent fields are left out. */
export function requestFromText(text: string): { username: string; email?: string; phone?: string } {
  const body: { username: string; email?: string; phone?: string } = { username: text };
  if (text.includes('@')) body.email = text;
  if (/\d{7,}/.test(text)) body.phone = text;
  return body;
}

/** The text of an identifier as typed: trimmed, then without leading "@". */
export function identText(text: string): string {
  return text.trim().replace(/^@+/, '');
}

function related(person: FoundUser, relation: Relation): FoundUser {
  const { relation: _old, ...rest } = person;
  return relation === 'none' ? rest : { ...rest, relation };
}

/** The list with the person's relation changed; a person not in it is put in front when asked. */
function withRelation(list: readonly FoundUser[], person: FoundUser, relation: Relation, addMissing: boolean): FoundUser[] {
  if (list.some((p) => p.id === person.id)) return list.map((p) => (p.id === person.id ? related(p, relation) : p));
  return addMissing ? [related(person, relation), ...list] : [...list];
}

/**
 * The signed-in user's friends, friend requests, blocks and user search, for one session. Answers
 * that arrive after `close` are dropped; only the newest search answer applies.
 */
export class PeopleStore {
  private state: PeopleState = emptyPeopleState;
  private readonly listeners = new Set<() => void>();
  private closed = false;
  private loading: Promise<void> | null = null;
  private queued: Promise<void> | null = null;
  private searchRound = 0;

  constructor(private readonly deps: PeopleDeps) {}

  getState = (): PeopleState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  close(): void {
    this.closed = true;
    this.listeners.clear();
  }

  private set(change: Partial<PeopleState>): void {
    if (this.closed) return;
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  /** A relation learnt elsewhere (starting a chat sends a request) shows in the search too. */
  noteRelation(person: FoundUser, relation: Relation): void {
    this.setRelation(person, relation);
  }

  private setRelation(person: FoundUser, relation: Relation, addMissing = false): void {
    this.set({ searchHits: withRelation(this.state.searchHits, person, relation, addMissing) });
  }

  /**
   * Reloads the lists. At most one load runs and one waits: a burst of changes costs two loads, and
   * the waiting one starts after the running one, so the newest answer is the one kept.
   */
  loadFriends(): Promise<void> {
    if (this.loading === null) {
      this.loading = this.fetchLists().finally(() => {
        this.loading = null;
      });
      return this.loading;
    }
    this.queued ??= this.loading.then(() => {
      this.queued = null;
      return this.loadFriends();
    });
    return this.queued;
  }

  private async fetchLists(): Promise<void> {
    const { api } = this.deps;
    try {
      const [friends, requests, blocks] = (await Promise.all([api.friends(), api.friendRequests(), api.blocks()])) as [
        { friends?: unknown } | null,
        { incoming?: unknown; outgoing?: unknown } | null,
        { blocks?: unknown } | null,
      ];
      this.set({
        friends: peopleOf(friends?.friends),
        incoming: peopleOf(requests?.incoming),
        outgoing: peopleOf(requests?.outgoing),
        blocked: peopleOf(blocks?.blocks),
        loaded: true,
      });
    } catch {
      // The lists stay as they were; the next change or opening tries again.
    }
  }

  private async request(body: Record<string, string>, fallback: string): Promise<{ relation: Relation; user: FoundUser | null }> {
    try {
      const answer = (await this.deps.api.sendFriendRequest(body)) as { relation?: unknown; user?: unknown } | null;
      return { relation: relationAfterRequest(answer?.relation), user: parsePerson(answer?.user) };
    } catch (error) {
      if (!this.closed) this.deps.notice(errorText(error, fallback), requestNoticeSeconds);
      throw error;
    }
  }

  /** Sends a friend request to a person of a list; the person's relation in the search follows the answer. */
  async addFriend(person: FoundUser): Promise<Relation> {
    const { relation } = await this.request({ user_id: person.id, username: person.username }, peopleTexts.requestFailed);
    this.setRelation(person, relation);
    void this.loadFriends();
    return relation;
  }

  /** Sends a friend request to whoever the typed text names; null when the text names nobody. */
  async addByIdent(text: string): Promise<Relation | null> {
    const ident = identText(text);
    if (ident === '') return null;
    const { relation, user } = await this.request(requestFromText(ident), peopleTexts.personNotFound);
    if (user) this.setRelation(user, relation, true);
    void this.loadFriends();
    return relation;
  }

  /**
   * Connects with whoever a contact code or add link names, and opens the chat: a request unless
   * they already asked us, in which case we accept. One's own code sends nothing.
   */
  async connectByIdent(ident: ContactIdent, self: { id: string; username: string }): Promise<Relation | null> {
    const username = identText(ident.username ?? '');
    const userId = ident.userId?.trim() ?? '';
    const token = ident.token?.trim() ?? '';
    try {
      if (username === '' && userId === '' && token === '') throw new Error(peopleTexts.codeMissing);
      if (userId === self.id || (username !== '' && username.toLowerCase() === self.username.toLowerCase())) {
        this.deps.notice(peopleTexts.ownCode, ownCodeNoticeSeconds);
        return null;
      }
      const body: Record<string, string> = token !== '' ? { qr_token: token } : { ...(userId !== '' ? { user_id: userId } : {}), ...(username !== '' ? { username } : {}) };
      const answer = (await this.deps.api.sendFriendRequest(body)) as { relation?: unknown; user?: unknown } | null;
      const user = parsePerson(answer?.user);
      if (!user) throw new Error(peopleTexts.userNotFound);
      let relation = relationAfterRequest(answer?.relation);
      if (relation === 'incoming') {
        await this.deps.api.acceptFriend({ id: user.id });
        relation = 'friend';
      }
      await this.loadFriends();
      await this.deps.startChat(relation === 'none' ? user : { ...user, relation });
      return relation;
    } catch (error) {
      if (!this.closed) this.deps.notice(errorText(error, peopleTexts.connectFailed), requestNoticeSeconds);
      throw error;
    }
  }

  /** One's contact code as an add link, with its lifetime in seconds (at least 1); rotating voids the earlier ones. */
  async contactCode(rotate: boolean): Promise<{ payload: string; expiresIn: number }> {
    const answer = (await (rotate ? this.deps.api.rotateMeQr() : this.deps.api.meQr())) as { payload?: unknown; expires_in?: unknown } | null;
    if (typeof answer?.payload !== 'string' || answer.payload === '') throw new Error(peopleTexts.codeFailed);
    const seconds = Number(answer.expires_in);
    return { payload: answer.payload, expiresIn: Number.isFinite(seconds) ? Math.max(1, Math.floor(seconds)) : 1 };
  }

  /** Only the addressee may answer; the lists reload either way. */
  async acceptFriend(person: FoundUser): Promise<void> {
    await this.deps.api.acceptFriend({ id: person.id });
    this.setRelation(person, 'friend');
    await this.loadFriends();
  }

  async declineFriend(person: FoundUser): Promise<void> {
    await this.deps.api.declineFriend({ id: person.id });
    this.setRelation(person, 'none');
    await this.loadFriends();
  }

  /** Ends a friendship or withdraws a request. */
  async removeFriend(person: FoundUser): Promise<void> {
    await this.deps.api.removeFriend({ id: person.id });
    this.setRelation(person, 'none');
    await this.loadFriends();
  }

  /** Blocks a person: their chats leave the list, and they leave the search. */
  async blockPeer(userId: string): Promise<void> {
    await this.deps.api.block({ user: userId });
    if (this.closed) return;
    this.deps.forgetPeerChats(userId);
    this.set({ searchHits: this.state.searchHits.filter((p) => p.id !== userId) });
    await this.loadFriends();
  }

  /** Lifts a block; neither the friendship nor a request comes back. */
  async unblock(userId: string): Promise<void> {
    await this.deps.api.unblock({ user: userId });
    await this.loadFriends();
  }

  /** The user search: the newest query's answer replaces the hits; a failure clears them. */
  /** The people behind phonebook numbers, sent as the phonebook holds them. */
  lookupPhones(phones: string[]): Promise<FoundUser[]> {
    return lookupPhones(this.deps.api, phones);
  }

  async search(text: string): Promise<void> {
    const round = ++this.searchRound;
    this.set({ query: text });
    if (searchText(text) === '') {
      this.set({ searchHits: [] });
      return;
    }
    try {
      const hits = await searchUsers(this.deps.api, text);
      if (round === this.searchRound) this.set({ searchHits: hits });
    } catch (error) {
      if (round !== this.searchRound) return;
      this.set({ searchHits: [] });
      const unreachable = error instanceof ApiError && error.status === 0;
      if (!unreachable && !this.closed) this.deps.notice(errorText(error, peopleTexts.searchFailed), searchNoticeSeconds);
    }
  }
}
