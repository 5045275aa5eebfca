import { callEndpoint, directEndpoints } from '../api/endpoints';
import { isDesktopHost } from '../desktop';
import { sessionFromSignIn, type Session } from '../session/record';
import { sessionTexts, signInFields } from '../session/store';
import { loadVault } from '../vault';
import { assertionFields, loginChallenge } from './ceremony';
import { passkeyTexts } from './errors';

/** What the browser must offer for passkeys; never used inside the desktop host. */
export function browserOffersPasskeys(): boolean {
  return !isDesktopHost() && typeof globalThis.PublicKeyCredential === 'function' && globalThis.navigator?.credentials !== undefined;
}

/** True when this browser offers passkeys and the service has them switched on. */
export async function passkeysAvailable(): Promise<boolean> {
  if (!browserOffersPasskeys()) return false;
  try {
    const config = await callEndpoint(directEndpoints.passkeyConfig, { params: {}, body: undefined, token: undefined, extras: {} });
    return (config as { enabled?: unknown } | null)?.enabled === true;
  } catch {
    return false;
  }
}

/** A WebAuthn prompt that returned no credential. */
export class PasskeyNotChosenError extends Error {
  override readonly name = 'PasskeyNotChosenError';
  constructor() {
    super(passkeyTexts.notChosen);
  }
}

/**
 * Signs in with a passkey and answers the session the service issued for this device.
 * The caller stores and applies it; nothing is stored before the service has answered.
 */
export async function passkeySignIn(credentials: CredentialsContainer = navigator.credentials): Promise<Session> {
  const begin = await callEndpoint(directEndpoints.passkeyLoginBegin, { params: {}, body: {}, token: undefined, extras: {} });
  const { challengeId, options } = loginChallenge(begin);
  const credential = await credentials.get({ publicKey: options });
  if (!(credential instanceof PublicKeyCredential)) throw new PasskeyNotChosenError();
  await loadVault();
  const body = { ...assertionFields(challengeId, credential), ...(await signInFields()) };
  const session = sessionFromSignIn(await callEndpoint(directEndpoints.passkeyLoginFinish, { params: {}, body, token: undefined, extras: {} }));
  if (session === null) throw new Error(sessionTexts.badAnswer);
  return session;
}
