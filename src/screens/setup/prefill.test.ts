import { describe, expect, it } from 'vitest';
import { formatDeadline, setupPrefill } from './prefill';

const user = (fields: Record<string, unknown>) => ({ id: 'u1', username: 'p4f2a9c1', display_name: 'Tavu', ...fields });

describe('account completion prefill', () => {
  it.each([
    ['the default name and a generated username', user({}), { displayName: '', username: '', email: '' }],
    ['chosen values', user({ display_name: 'Ayşe', username: 'ayse', email: 'a@b.test' }), { displayName: 'Ayşe', username: 'ayse', email: 'a@b.test' }],
    ['a name that only contains the default', user({ display_name: 'Tavu Fan' }), { displayName: 'Tavu Fan', username: '', email: '' }],
    ['an e-mail that is not text', user({ email: null }), { displayName: '', username: '', email: '' }],
  ])('%s', (_name, account, fields) => {
    expect(setupPrefill(account)).toEqual(fields);
  });
});

describe('the completion deadline', () => {
  const until = '2027-03-05T12:00:00Z';

  it('is written for the language', () => {
    expect(formatDeadline(until, 'en')).toContain('March');
    expect(formatDeadline(until, 'tr')).toContain('Mart');
    expect(formatDeadline(until, 'tr')).toContain('2027');
  });

  it.each([[undefined], [null], [''], ['not a date'], [42]])('is left out for %s', (value) => {
    expect(formatDeadline(value, 'en')).toBeNull();
  });

  it('falls back to English for a tag the platform cannot use', () => {
    expect(formatDeadline(until, 'not a tag!')).toContain('2027');
  });
});
