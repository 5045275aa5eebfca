import { type PeopleApi, PeopleStore } from './store';
import type { FoundUser } from './userSearch';

export { deferred } from '../../testing/deferred';

export const anna = { id: 'u-anna', username: 'anna', display_name: 'Anna' };
export const berk = { id: 'u-berk', username: 'berk' };

export function fakeApi(overrides: Partial<Record<keyof PeopleApi, (...args: unknown[]) => Promise<unknown>>> = {}) {
  const calls: { name: string; args: unknown[] }[] = [];
  const answers: Record<string, (...args: unknown[]) => Promise<unknown>> = {
    friends: () => Promise.resolve({ friends: [] }),
    friendRequests: () => Promise.resolve({ incoming: [], outgoing: [] }),
    blocks: () => Promise.resolve({ blocks: [] }),
    sendFriendRequest: () => Promise.resolve({ relation: 'outgoing', user: { ...anna, relation: 'outgoing' } }),
    acceptFriend: () => Promise.resolve({ ok: true }),
    declineFriend: () => Promise.resolve({ ok: true }),
    removeFriend: () => Promise.resolve({ ok: true }),
    block: () => Promise.resolve({ ok: true }),
    unblock: () => Promise.resolve({ ok: true }),
    searchUsers: () => Promise.resolve({ users: [] }),
    lookupPhones: () => Promise.resolve({ users: [] }),
    meQr: () => Promise.resolve({ payload: 'tavu://add?u=me&id=u-me&t=first', expires_in: 90 }),
    rotateMeQr: () => Promise.resolve({ payload: 'tavu://add?u=me&id=u-me&t=second', expires_in: 90 }),
    ...overrides,
  };
  const api = new Proxy(
    {},
    {
      get: (_target, name: string) =>
        (...args: unknown[]) => {
          calls.push({ name, args });
          return answers[name]!(...args);
        },
    },
  ) as PeopleApi;
  const count = (name: string) => calls.filter((c) => c.name === name).length;
  return { api, calls, count };
}

export function makeStore(overrides: Parameters<typeof fakeApi>[0] = {}) {
  const fake = fakeApi(overrides);
  const notices: [string, number][] = [];
  const forgotten: string[] = [];
  const chats: FoundUser[] = [];
  const store = new PeopleStore({
    api: fake.api,
    notice: (text, seconds) => notices.push([text, seconds]),
    forgetPeerChats: (id) => forgotten.push(id),
    startChat: (person) => {
      chats.push(person);
      return Promise.resolve();
    },
  });
  return { store, notices, forgotten, chats, ...fake };
}

