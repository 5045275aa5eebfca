import { describe, expect, it } from 'vitest';
import { guestCallId, isAdminPath, withoutQuery } from './route';

describe('routes', () => {
  it.each([
    ['/admin', true],
    ['/admin/', true],
    ['/web/admin/', true],
    ['/administrator', false],
    ['/', false],
    ['', false],
    ['/web/', false],
  ])('%j is the administrator route: %s', (path, expected) => {
    expect(isAdminPath(path)).toBe(expected);
  });

  const id = '3F2504E0-4F89-11D3-9A0C-0305E82C3301';
  it.each([
    ['/', `?guest_call=${id}`, id],
    ['/', `?guest_call=${id.toLowerCase()}&x=1`, id.toLowerCase()],
    ['/', '?guest_call=not-a-uuid', null],
    ['/', `?guest_call=${id}0`, null],
    ['/admin', `?guest_call=${id}`, null],
  ])('guest call on %j with %j → %j', (path, search, expected) => {
    expect(guestCallId(path, search)).toBe(expected);
  });

  it('drops the query and keeps path and fragment', () => {
    expect(withoutQuery('https://x.test/web/?guest_call=1#account-deletion')).toBe('/web/#account-deletion');
  });
});
