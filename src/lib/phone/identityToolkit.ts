import { firebaseError, firebaseUnreachable } from './firebaseErrors';
import { phoneSettings } from './settings';

/** Where the Identity Toolkit lives and how to reach it; tests pass their own. */
export interface ToolkitAccess {
  base: string;
  apiKey: string;
  fetch: typeof fetch;
}

export function defaultToolkitAccess(): ToolkitAccess {
  return { base: phoneSettings.identityToolkitBase, apiKey: phoneSettings.firebaseApiKey, fetch: (...args) => globalThis.fetch(...args) };
}

async function readJson(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text()) as unknown;
  } catch {
    return null;
  }
}

/** One "accounts:" operation; answers the named text field, which a usable answer always has. */
async function operation(access: ToolkitAccess, name: string, body: Record<string, string>, field: string): Promise<string> {
  const url = `${access.base}/accounts:${name}?key=${encodeURIComponent(access.apiKey)}`;
  let response: Response;
  try {
    // No credentials: this goes to Google (or its stand-in), never with the user's session.
    response = await access.fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body), credentials: 'omit' });
  } catch {
    throw firebaseUnreachable();
  }
  const answer = await readJson(response);
  if (!response.ok || typeof answer !== 'object' || answer === null) throw firebaseError(response.status, answer);
  const value = (answer as Record<string, unknown>)[field];
  // An answer without what was asked for is as good as a failing gateway.
  if (typeof value !== 'string' || value === '') throw firebaseError(502, {});
  return value;
}

/** Asks Firebase to text a code to the (normalised) number; answers the verification session. */
export function sendVerificationCode(access: ToolkitAccess, phoneNumber: string, recaptchaToken: string): Promise<string> {
  return operation(access, 'sendVerificationCode', { phoneNumber, recaptchaToken }, 'sessionInfo');
}

/** Exchanges the texted code for Firebase's ID token. */
export function signInWithPhoneNumber(access: ToolkitAccess, sessionInfo: string, code: string): Promise<string> {
  return operation(access, 'signInWithPhoneNumber', { sessionInfo, code: code.trim() }, 'idToken');
}
