import type { User } from '../../lib/session/record';

/** The display name the service gives an account that never chose one. */
export const defaultDisplayName = 'Tavu';

export interface SetupFields {
  displayName: string;
  username: string;
  email: string;
}

/** Starts the form from what the account already has, leaving out the service's placeholders. */
export function setupPrefill(user: User): SetupFields {
  return {
    displayName: user.display_name === defaultDisplayName ? '' : user.display_name,
    // Generated usernames begin with "p" (for phone); the user should choose a real one.
    username: user.username.startsWith('p') ? '' : user.username,
    email: typeof user.email === 'string' ? user.email : '',
  };
}

/** The completion deadline for the language, or null when the account has none or it cannot be read. */
export function formatDeadline(until: unknown, lang: string): string | null {
  if (typeof until !== 'string' || until === '') return null;
  const when = new Date(until);
  if (Number.isNaN(when.getTime())) return null;
  try {
    return new Intl.DateTimeFormat(lang, { dateStyle: 'long', timeStyle: 'short' }).format(when);
  } catch {
    return new Intl.DateTimeFormat('en', { dateStyle: 'long', timeStyle: 'short' }).format(when);
  }
}
