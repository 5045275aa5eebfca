import { describe, expect, it } from 'vitest';
import { formatCreated, readPasskeys } from './list';

describe('the passkey list answer', () => {
  it.each([
    ['no answer', null],
    ['no list', {}],
    ['a list that is not one', { passkeys: { id: 'p1' } }],
  ])('%s is a failed load, not an empty list', (_name, answer) => {
    expect(readPasskeys(answer)).toBeNull();
  });

  it('keeps the order, names nameless passkeys "Passkey" and drops entries that cannot be deleted', () => {
    const answer = {
      passkeys: [
        { id: 'p1', name: 'Laptop', created_at: '2026-03-01T10:00:00.000Z' },
        { id: 'p2', name: '   ', created_at: '2026-03-02T10:00:00.000Z' },
        { name: 'no id', created_at: '2026-03-03T10:00:00.000Z' },
        { id: '', name: 'empty id' },
        'p4',
        { id: 'p5', name: 7, created_at: 12 },
      ],
    };
    expect(readPasskeys(answer)).toEqual([
      { id: 'p1', name: 'Laptop', createdAt: '2026-03-01T10:00:00.000Z' },
      { id: 'p2', name: 'Passkey', createdAt: '2026-03-02T10:00:00.000Z' },
      { id: 'p5', name: 'Passkey', createdAt: '' },
    ]);
  });
});

describe('the creation time', () => {
  const created = '2026-03-01T10:05:00.000Z';

  it('follows the interface language', () => {
    const english = formatCreated(created, 'en');
    const turkish = formatCreated(created, 'tr');
    expect(english).toMatch(/Mar/);
    expect(turkish).toMatch(/Mar/);
    expect(turkish).not.toBe(english);
  });

  it.each([
    ['an empty time', ''],
    ['an unreadable time', 'yesterday'],
  ])('is left out for %s', (_name, text) => {
    expect(formatCreated(text, 'en')).toBe('');
  });

  it('falls back to English for a language tag the platform refuses', () => {
    expect(formatCreated(created, 'not a tag!')).toBe(formatCreated(created, 'en'));
  });
});
