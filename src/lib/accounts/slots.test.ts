import { describe, expect, it } from 'vitest';
import {
  addAccountSlot,
  findSlotByUserId,
  loadAccounts,
  otherSignedInSlots,
  removeAccountSlot,
  setSlotUnread,
  slotLabelFor,
  switchToSlot,
  updateCurrentSlotIdentity,
} from './slots';
import { useMemorySlots } from './testing/memorySlots';

const record = (slots: object[], active = 0) => ({ 'tavu.accounts.v1': JSON.stringify({ active, slots }) });

describe('adding, switching and removing slots', () => {
  it('refuses a sixth account', async () => {
    const { reload } = useMemorySlots(0, record([0, 1, 2, 3, 4].map((slot) => ({ slot, label: '' }))));
    expect(await addAccountSlot()).toBe(false);
    expect(reload).not.toHaveBeenCalled();
  });

  it('reuses the freed number after removing slot 1 from {0,1,2}, wiping what it left behind', async () => {
    const { local, session, reload, deleted } = useMemorySlots(0, {
      ...record([{ slot: 0 }, { slot: 1 }, { slot: 2 }]),
      '@acct1/tavu.session': 'old',
    });
    await removeAccountSlot(1);
    expect(loadAccounts().slots.map((s) => s.slot)).toEqual([0, 2]);
    local.setItem('@acct1/calandra.identity', 'left behind by a tab that still had it open');

    expect(await addAccountSlot()).toBe(true);
    expect(loadAccounts().slots.map((s) => s.slot)).toEqual([0, 2, 1]);
    expect(loadAccounts().active).toBe(1);
    expect(local.getItem('@acct1/calandra.identity')).toBeNull();
    expect(session.getItem('tavu.accounts.tab')).toBe('1');
    expect(reload).toHaveBeenCalledOnce();
    expect(deleted).toEqual([]);
  });

  it('removing slot 2 deletes its raw keys and its databases only', async () => {
    const { local, deleted } = useMemorySlots(0, {
      ...record([{ slot: 0 }, { slot: 2 }, { slot: 12 }], 2),
      '@acct2/tavu.session': 'x',
      '@acct2/calandra.identity': 'y',
      '@acct12/tavu.session': 'z',
      'tavu.session': 'w',
    });
    await removeAccountSlot(2);
    expect(Object.keys(local.entries()).sort()).toEqual(['@acct12/tavu.session', 'tavu.accounts.v1', 'tavu.session']);
    expect(deleted).toEqual(['tavu-vault@acct2']);
    expect(loadAccounts()).toEqual({ active: 0, slots: [{ slot: 0, label: '' }, { slot: 12, label: '' }] });
  });

  it.each([
    ['slot 0', 2, 0],
    ['the open slot', 2, 2],
  ])('removing %s does nothing', async (_case, open, target) => {
    const { local } = useMemorySlots(open, { ...record([{ slot: 0 }, { slot: 2 }]), '@acct2/tavu.session': 'x', 'tavu.session': 'y' });
    const before = local.entries();
    await removeAccountSlot(target);
    expect(local.entries()).toEqual(before);
  });

  it('switching clears the unread count and reloads; an unknown slot is ignored', () => {
    const { session, reload } = useMemorySlots(0, record([{ slot: 0 }, { slot: 3, unread: 4 }]));
    switchToSlot(7);
    expect(reload).not.toHaveBeenCalled();
    switchToSlot(3);
    expect(loadAccounts()).toEqual({ active: 3, slots: [{ slot: 0, label: '' }, { slot: 3, label: '' }] });
    expect(session.getItem('tavu.accounts.tab')).toBe('3');
    expect(reload).toHaveBeenCalledOnce();
  });
});

describe('slot identity and unread counters', () => {
  it('labels the open slot and finds it by user id', () => {
    useMemorySlots(2, record([{ slot: 0 }, { slot: 2, unread: 3 }]));
    updateCurrentSlotIdentity(slotLabelFor('Ada', 'ada'), '  u-ada ');
    expect(loadAccounts().slots[1]).toEqual({ slot: 2, label: 'Ada (@ada)', userId: 'u-ada' });
    expect(findSlotByUserId('u-ada')).toBe(2);
    expect(findSlotByUserId('')).toBeNull();
    updateCurrentSlotIdentity('Ada L. (@ada)');
    expect(loadAccounts().slots[1]).toEqual({ slot: 2, label: 'Ada L. (@ada)', userId: 'u-ada' });
  });

  it('labels a user without a display name by the username', () => {
    expect(slotLabelFor(' ', 'ada')).toBe('ada (@ada)');
  });

  it.each([
    [undefined, 5, 'inc', 5],
    [9998, 5, 'inc', 9999],
    [7, 0, 'set', undefined],
    [7, 2.9, 'set', 2],
    [3, -10, 'inc', undefined],
  ] as const)('unread %j with %j (%s) becomes %j', (start, n, mode, expected) => {
    useMemorySlots(0, record([{ slot: 0 }, { slot: 1, unread: start }]));
    setSlotUnread(1, n, mode);
    expect(loadAccounts().slots[1]?.unread).toBe(expected);
  });
});

describe('otherSignedInSlots', () => {
  it('lists other slots holding a session with a token and a user id', () => {
    const session = (token: string, id?: string) => JSON.stringify({ access_token: token, user: id === undefined ? {} : { id } });
    useMemorySlots(1, {
      ...record([{ slot: 0, label: 'Zero' }, { slot: 1 }, { slot: 2 }, { slot: 3 }, { slot: 4, label: 'Four' }]),
      'tavu.session': session('t0', 'u0'),
      '@acct1/tavu.session': session('t1', 'u1'),
      '@acct2/tavu.session': session('t2'),
      '@acct3/tavu.session': '{broken',
      '@acct4/tavu.session': session('t4', 'u4'),
    });
    expect(otherSignedInSlots()).toEqual([
      { slot: 0, label: 'Zero', accessToken: 't0', userId: 'u0' },
      { slot: 4, label: 'Four', accessToken: 't4', userId: 'u4' },
    ]);
  });
});
