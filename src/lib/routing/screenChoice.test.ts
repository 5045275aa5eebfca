import { describe, expect, it } from 'vitest';
import type { Session } from '../session/record';
import { chooseScreen, type RouteFacts } from './screenChoice';

const session = (user: Partial<Session['user']> = {}): Session => ({
  access_token: 'a',
  refresh_token: 'r',
  device_id: 'd',
  user: { id: 'u', username: 'u', display_name: 'U', ...user },
});
const facts = (over: Partial<RouteFacts>): RouteFacts => ({ booting: false, session: null, adminRoute: false, guestCall: null, ...over });

describe('chooseScreen', () => {
  it.each([
    ['booting', facts({ booting: true, session: session() }), { kind: 'waiting' }],
    ['a guest call, signed out', facts({ guestCall: 'g' }), { kind: 'guest-call', linkId: 'g' }],
    ['a guest call, signed in', facts({ guestCall: 'g', session: session() }), { kind: 'guest-call', linkId: 'g' }],
    ['signed out', facts({}), { kind: 'auth', variant: 'app' }],
    ['signed out on the console', facts({ adminRoute: true }), { kind: 'auth', variant: 'ops' }],
    ['signed in', facts({ session: session() }), { kind: 'signed-in', main: 'shell', setupOverlay: false }],
    ['signed in without credentials', facts({ session: session({ credentials_set: false }) }), { kind: 'signed-in', main: 'shell', setupOverlay: true }],
    ['an administrator on the console', facts({ adminRoute: true, session: session({ is_admin: true }) }), { kind: 'signed-in', main: 'admin-desk', setupOverlay: false }],
    ['a user on the console', facts({ adminRoute: true, session: session({ credentials_set: false }) }), { kind: 'signed-in', main: 'admin-forbidden', setupOverlay: false }],
  ])('%s', (_case, input, expected) => {
    expect(chooseScreen(input)).toEqual(expected);
  });
});
