import type { Dictionary } from '../lib/i18n/lookup';

/** Built-in English texts. */
export const en: Dictionary = {
  'boot.session': 'Signing in…',
  'nav.language': 'Language',
  'appearance.title': 'Appearance',
  'appearance.help': 'Choose how Tavu looks on this device.',
  'appearance.hearth': 'Warm',
  'appearance.classic': 'Classic',
  'auth.tagline': 'End-to-end encrypted messages and calls',
  'auth.download': 'Download Tavu',
  'auth.privacy': 'Privacy',
  'placeholder.title': 'Not built yet',
  'placeholder.auth': 'Signing in and creating an account are not available in this version yet.',
  'placeholder.shell': 'You are signed in as {name}. Conversations, calls and settings are not available in this version yet.',
  'placeholder.setup': 'Completing your account (name, username and password) is not available in this version yet.',
  'placeholder.guestCall': 'Joining calls through a call link is not available in this version yet.',
  'placeholder.admin': 'The administrator console is not available in this version yet.',
  'placeholder.signOut': 'Sign out',
  'placeholder.exit': 'Back',
};
