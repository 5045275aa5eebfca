import type { Session } from '../session/record';

export type ScreenChoice =
  | { kind: 'waiting' }
  | { kind: 'guest-call'; linkId: string }
  | { kind: 'signed-in'; main: 'shell' | 'admin-desk' | 'admin-forbidden'; setupOverlay: boolean }
  | { kind: 'auth'; variant: 'app' | 'ops' };

export interface RouteFacts {
  booting: boolean;
  session: Session | null;
  adminRoute: boolean;
  /** The valid guest-call link id of the address, already null on the administrator route. */
  guestCall: string | null;
}

/** Which screen the root shows; re-evaluated whenever the session store changes. */
export function chooseScreen({ booting, session, adminRoute, guestCall }: RouteFacts): ScreenChoice {
  if (booting) return { kind: 'waiting' };
  if (guestCall !== null && !adminRoute) return { kind: 'guest-call', linkId: guestCall };
  if (session === null) return { kind: 'auth', variant: adminRoute ? 'ops' : 'app' };
  if (adminRoute) return { kind: 'signed-in', main: session.user.is_admin === true ? 'admin-desk' : 'admin-forbidden', setupOverlay: false };
  return { kind: 'signed-in', main: 'shell', setupOverlay: session.user.credentials_set === false };
}
