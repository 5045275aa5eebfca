import { describe, expect, it } from 'vitest';
import { ApiError } from '../api/errors';
import { identText, PeopleStore, requestFromText } from './store';
import { anna, berk, deferred, makeStore } from './testing';

describe('friend requests from typed text', () => {
  it.each([
    ['@@ayse', { username: 'ayse' }],
    ['  ayse  ', { username: 'ayse' }],
    ['ayse@example.com', { username: 'ayse@example.com', email: 'ayse@example.com' }],
    ['0532 123 45 67', { username: '0532 123 45 67' }],
    ['05321234567', { username: '05321234567', phone: '05321234567' }],
    ['+905321234567', { username: '+905321234567', phone: '+905321234567' }],
    ['123456', { username: '123456' }],
  ])('%j is sent as %j', async (typed, body) => {
    expect(requestFromText(identText(typed))).toEqual(body);
    const { store, calls } = makeStore();
    await store.addByIdent(typed);
    expect(calls.find((c) => c.name === 'sendFriendRequest')?.args[0]).toEqual(body);
  });

  it('sends nothing for a text that names nobody', async () => {
    const { store, calls } = makeStore();
    expect(await store.addByIdent('  @@ ')).toBeNull();
    expect(calls).toEqual([]);
  });
});

describe('sending requests', () => {
  it.each([
    ['a known relation', 'friend', 'friend'],
    ['an unknown relation', 'blocked-ish', 'outgoing'],
    ['no relation', undefined, 'outgoing'],
  ])('%s in the answer puts the person in the hits as %j', async (_name, answered, relation) => {
    const { store } = makeStore({ sendFriendRequest: () => Promise.resolve({ relation: answered, user: berk }) });
    await store.search('an');
    expect(await store.addByIdent('berk')).toBe(relation);
    const hit = store.getState().searchHits.find((p) => p.id === berk.id);
    expect(hit?.relation).toBe(relation);
  });

  it('changes the relation of a person already in the hits instead of adding them twice', async () => {
    const { store } = makeStore({ searchUsers: () => Promise.resolve({ users: [anna, berk] }) });
    await store.search('a');
    await store.addFriend({ ...anna });
    expect(store.getState().searchHits.map((p) => [p.id, p.relation])).toEqual([
      [anna.id, 'outgoing'],
      [berk.id, undefined],
    ]);
  });

  it.each([
    ['addByIdent', 'Kişi bulunamadı', (s: PeopleStore) => s.addByIdent('nobody')],
    ['addFriend', 'İstek gönderilemedi', (s: PeopleStore) => s.addFriend(anna)],
  ])('%s tells a failure for five seconds and passes it on', async (_name, fallback, run) => {
    for (const [error, text] of [
      [new ApiError(404, 'No such user.'), 'No such user.'],
      [new Error(''), fallback],
    ] as const) {
      const { store, notices } = makeStore({ sendFriendRequest: () => Promise.reject(error) });
      await expect(run(store)).rejects.toBe(error);
      expect(notices).toEqual([[text, 5]]);
    }
  });
});

describe('the lists', () => {
  it('load friends, both request directions and blocks, skipping malformed records', async () => {
    const { store } = makeStore({
      friends: () => Promise.resolve({ friends: [{ ...anna, relation: 'friend' }, { id: 3 }] }),
      friendRequests: () => Promise.resolve({ incoming: [{ ...berk, relation: 'incoming' }], outgoing: 'nonsense' }),
      blocks: () => Promise.resolve({ blocks: [{ id: 'u-cem', username: 'cem' }] }),
    });
    await store.loadFriends();
    const s = store.getState();
    expect(s.loaded).toBe(true);
    expect(s.friends).toEqual([{ ...anna, relation: 'friend' }]);
    expect(s.incoming).toEqual([{ ...berk, relation: 'incoming' }]);
    expect(s.outgoing).toEqual([]);
    expect(s.blocked.map((p) => p.id)).toEqual(['u-cem']);
  });

  it('run one load at a time with at most one waiting, however many changes arrive', async () => {
    const first = deferred<unknown>();
    let round = 0;
    const { store, count } = makeStore({
      friends: () => (++round === 1 ? first.promise : Promise.resolve({ friends: [anna] })),
    });
    const loads = Array.from({ length: 100 }, () => store.loadFriends());
    expect(count('friends')).toBe(1);
    first.resolve({ friends: [] });
    await Promise.all(loads);
    expect(count('friends')).toBe(2);
    expect(store.getState().friends.map((p) => p.id)).toEqual([anna.id]);
  });

  it('keep what they had when a load fails, and drop answers after the session closed', async () => {
    const late = deferred<unknown>();
    let fail = true;
    const { store } = makeStore({
      friends: () => (fail ? Promise.reject(new ApiError(0, 'offline')) : late.promise),
    });
    await store.loadFriends();
    expect(store.getState().loaded).toBe(false);
    fail = false;
    const load = store.loadFriends();
    store.close();
    late.resolve({ friends: [anna] });
    await load;
    expect(store.getState().friends).toEqual([]);
  });

  it.each([
    ['accept', (s: PeopleStore) => s.acceptFriend(berk), 'acceptFriend', { id: berk.id }, 'friend'],
    ['decline', (s: PeopleStore) => s.declineFriend(berk), 'declineFriend', { id: berk.id }, undefined],
    ['remove', (s: PeopleStore) => s.removeFriend(berk), 'removeFriend', { id: berk.id }, undefined],
  ])('%s calls the service, changes the hit and reloads', async (_name, run, call, params, relation) => {
    const { store, calls, count } = makeStore({ searchUsers: () => Promise.resolve({ users: [{ ...berk, relation: 'incoming' }] }) });
    await store.search('berk');
    await run(store);
    expect(calls.find((c) => c.name === call)?.args[0]).toEqual(params);
    expect(store.getState().searchHits[0]?.relation).toBe(relation);
    expect(count('friends')).toBe(1);
  });

  it('a block forgets the chats and the hit; a failed block changes nothing', async () => {
    const { store, forgotten } = makeStore({ searchUsers: () => Promise.resolve({ users: [anna, berk] }) });
    await store.search('a');
    await store.blockPeer(anna.id);
    expect(forgotten).toEqual([anna.id]);
    expect(store.getState().searchHits.map((p) => p.id)).toEqual([berk.id]);

    const refused = makeStore({ block: () => Promise.reject(new ApiError(500, 'down')) });
    await expect(refused.store.blockPeer(anna.id)).rejects.toThrow('down');
    expect(refused.forgotten).toEqual([]);
  });
});

describe('the user search', () => {
  it('applies only the newest answer, whatever order the answers come in', async () => {
    const answers = new Map<string, ReturnType<typeof deferred<unknown>>>();
    const { store } = makeStore({
      searchUsers: (params) => {
        const waiting = deferred<unknown>();
        answers.set((params as { q: string }).q, waiting);
        return waiting.promise;
      },
    });
    const older = store.search('an');
    const newer = store.search('ann');
    answers.get('ann')!.resolve({ users: [anna] });
    await newer;
    answers.get('an')!.resolve({ users: [berk] });
    await older;
    expect(store.getState().query).toBe('ann');
    expect(store.getState().searchHits.map((p) => p.id)).toEqual([anna.id]);
  });

  it.each([
    ['unreachable service: hits cleared, no notice', new ApiError(0, 'offline'), []],
    ['refusal: hits cleared, its message for four seconds', new ApiError(400, 'A search has at most 64 characters.'), [['A search has at most 64 characters.', 4]]],
    ['failure without message', new Error(''), [['Arama başarısız', 4]]],
  ])('%s', async (_name, error, notices) => {
    let fail = false;
    const made = makeStore({ searchUsers: () => (fail ? Promise.reject(error) : Promise.resolve({ users: [anna] })) });
    await made.store.search('an');
    fail = true;
    await made.store.search('ann');
    expect(made.store.getState().searchHits).toEqual([]);
    expect(made.notices).toEqual(notices);
  });

  it('clears the hits for an empty query without asking', async () => {
    const { store, count } = makeStore({ searchUsers: () => Promise.resolve({ users: [anna] }) });
    await store.search('an');
    await store.search(' @ ');
    expect(store.getState().searchHits).toEqual([]);
    expect(count('searchUsers')).toBe(1);
  });
});

describe('connecting by a contact code or add link', () => {
  const self = { id: 'u-me', username: 'Me' };

  it.each([
    ['a token goes alone', { username: '@anna', userId: anna.id, token: ' tok ' }, { qr_token: 'tok' }],
    ['without a token: id and name as known', { username: ' @@anna ', userId: anna.id }, { user_id: anna.id, username: 'anna' }],
    ['a name alone', { username: 'anna' }, { username: 'anna' }],
  ])('%s', async (_name, ident, body) => {
    const { store, calls, chats } = makeStore();
    expect(await store.connectByIdent(ident, self)).toBe('outgoing');
    expect(calls.find((c) => c.name === 'sendFriendRequest')?.args[0]).toEqual(body);
    expect(chats.map((p) => [p.id, p.relation])).toEqual([[anna.id, 'outgoing']]);
  });

  it.each([
    ['by id', { userId: 'u-me', username: 'someone' }],
    ['by name in another case', { username: '@ME' }],
  ])('sends nothing for one’s own code (%s)', async (_name, ident) => {
    const { store, calls, notices, chats } = makeStore();
    expect(await store.connectByIdent(ident, self)).toBeNull();
    expect(calls).toEqual([]);
    expect(chats).toEqual([]);
    expect(notices).toEqual([['Bu senin karekodun', 4]]);
  });

  it('accepts at once when they already asked us, and opens the chat as friends', async () => {
    const { store, calls, chats } = makeStore({ sendFriendRequest: () => Promise.resolve({ relation: 'incoming', user: anna }) });
    expect(await store.connectByIdent({ token: 't' }, self)).toBe('friend');
    expect(calls.find((c) => c.name === 'acceptFriend')?.args[0]).toEqual({ id: anna.id });
    expect(chats.map((p) => p.relation)).toEqual(['friend']);
  });

  it.each([
    ['nothing given', {}, () => Promise.resolve({ relation: 'outgoing', user: anna }), 'Karekod eksik'],
    ['an answer without a user id', { token: 't' }, () => Promise.resolve({ relation: 'outgoing', user: { username: 'x' } }), 'Kullanıcı bulunamadı'],
    ['a stale code', { token: 't' }, () => Promise.reject(new ApiError(410, 'This code has expired or was replaced; ask for a new one.')), 'This code has expired or was replaced; ask for a new one.'],
    ['a failure without message', { token: 't' }, () => Promise.reject(new Error('')), 'Kişi eklenemedi'],
  ])('fails with a notice for %s, opening nothing', async (_name, ident, answer, text) => {
    const { store, notices, chats } = makeStore({ sendFriendRequest: answer });
    await expect(store.connectByIdent(ident, self)).rejects.toThrow();
    expect(notices).toEqual([[text, 5]]);
    expect(chats).toEqual([]);
  });
});
