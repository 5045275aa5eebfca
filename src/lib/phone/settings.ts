/**
 * Build-time addresses of the outside services behind Firebase phone sign-in. Test builds point
 * them at the service's stand-ins (relative paths resolve against the page's origin).
 */
function setting(name: string, fallback: string): string {
  const value = import.meta.env[name] as string | undefined;
  return value === undefined ? fallback : value.trim();
}

export const phoneSettings = {
  identityToolkitBase: setting('VITE_IDENTITY_TOOLKIT_BASE', 'https://identitytoolkit.googleapis.com/v1').replace(/\/+$/, ''),
  /** Firebase's public web API key; empty means this build has no Firebase path. */
  firebaseApiKey: setting('VITE_FIREBASE_API_KEY', ''),
  recaptchaScript: setting('VITE_RECAPTCHA_SCRIPT', 'https://www.google.com/recaptcha/api.js'),
} as const;
