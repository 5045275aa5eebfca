import { describe, expect, it } from 'vitest';
import { searchText, searchUsers } from './userSearch';

describe('the user search', () => {
  it.each([
    ['  ayse ', 'ayse'],
    ['@@ayse', 'ayse'],
    ['a@b.c', 'a@b.c'],
    ['   ', ''],
  ])('sends %j as %j', (query, sent) => {
    expect(searchText(query)).toBe(sent);
  });

  it('asks nothing for a blank query and skips malformed hits', async () => {
    const asked: unknown[] = [];
    const api = {
      searchUsers: (params: unknown) => {
        asked.push(params);
        return Promise.resolve({ users: [{ id: 'u1', username: 'ayse', display_name: 'Ayşe', identity_pubkey: '' }, { id: 7 }, null, { username: 'noid' }] });
      },
    };
    expect(await searchUsers(api as never, ' @ ')).toEqual([]);
    expect(asked).toEqual([]);
    expect(await searchUsers(api as never, '@ay')).toEqual([{ id: 'u1', username: 'ayse', display_name: 'Ayşe' }]);
    expect(asked).toEqual([{ q: 'ay' }]);
  });
});
