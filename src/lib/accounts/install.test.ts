import { describe, expect, it } from 'vitest';
import { chooseSlot } from './install';

const accounts = JSON.stringify({ active: 2, slots: [{ slot: 0 }, { slot: 2, userId: 'u2' }, { slot: 3, userId: 'u3' }] });

describe('chooseSlot', () => {
  it.each([
    ['no record', null, null, '', { slot: 0, writeTab: false }],
    ['the active slot', accounts, null, '', { slot: 2, writeTab: false }],
    ['the tab slot', accounts, '3', '', { slot: 3, writeTab: false }],
    ['a vanished tab slot', accounts, '4', '', { slot: 2, writeTab: false }],
    ['a notification for another account', accounts, '2', '?acct_uid=u3', { slot: 3, writeTab: true }],
    ['a notification for an unknown account', accounts, '3', '?acct_uid=u9', { slot: 3, writeTab: false }],
  ])('picks %s', (_case, record, tab, search, expected) => {
    expect(chooseSlot(record, tab, search)).toEqual(expected);
  });
});
