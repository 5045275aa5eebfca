import { describe, expect, it } from 'vitest';
import { nextFreeSlot, parseAccounts } from './record';

describe('parseAccounts', () => {
  it.each([
    ['empty text', ''],
    ['unparsable text', '{"slots": ['],
    ['null', 'null'],
    ['a number', '42'],
  ])('reads %s as the single empty slot 0', (_case, text) => {
    expect(parseAccounts(text)).toEqual({ active: 0, slots: [{ slot: 0, label: '' }] });
  });

  it('keeps the first five valid, distinct slots', () => {
    const slots = [0, 1, 1, 2, 'x', 2.5, -1, 1000, 3, 4, 5, 6, 7].map((slot) => ({ slot, label: `s${String(slot)}` }));
    expect(parseAccounts(JSON.stringify({ active: 4, slots })).slots.map((s) => s.slot)).toEqual([0, 1, 2, 3, 4]);
  });

  it('inserts slot 0 first, where it counts towards the five', () => {
    const slots = [1, 2, 3, 4, 5].map((slot) => ({ slot }));
    const record = parseAccounts(JSON.stringify({ active: 5, slots }));
    expect(record.slots.map((s) => s.slot)).toEqual([0, 1, 2, 3, 4]);
    expect(record.active).toBe(0);
  });

  it.each([
    [{ slot: 1, label: 'x'.repeat(100) }, { slot: 1, label: 'x'.repeat(80) }],
    [{ slot: 1, label: 7, userId: '  u1  ' }, { slot: 1, label: '7', userId: 'u1' }],
    [{ slot: 1, userId: '   ' }, { slot: 1, label: '' }],
    [{ slot: 1, userId: 'u'.repeat(70) }, { slot: 1, label: '', userId: 'u'.repeat(64) }],
    [{ slot: 1, unread: 12.7 }, { slot: 1, label: '', unread: 12 }],
    [{ slot: 1, unread: 123456 }, { slot: 1, label: '', unread: 9999 }],
    [{ slot: 1, unread: 0 }, { slot: 1, label: '' }],
    [{ slot: 1, unread: '5' }, { slot: 1, label: '' }],
  ])('rebuilds %j as %j', (entry, expected) => {
    expect(parseAccounts(JSON.stringify({ active: 1, slots: [{ slot: 0, label: '' }, entry] })).slots[1]).toEqual(expected);
  });

  it.each([
    [3, 0],
    [1, 1],
    ['1', 0],
  ])('reads active %j as %j', (active, expected) => {
    expect(parseAccounts(JSON.stringify({ active, slots: [{ slot: 0 }, { slot: 1 }] })).active).toBe(expected);
  });
});

describe('nextFreeSlot', () => {
  it('takes the smallest unused number', () => {
    expect(nextFreeSlot({ active: 0, slots: [{ slot: 0, label: '' }, { slot: 2, label: '' }] })).toBe(1);
    expect(nextFreeSlot({ active: 0, slots: [{ slot: 0, label: '' }, { slot: 1, label: '' }] })).toBe(2);
  });
});
