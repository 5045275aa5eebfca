import type { CallExtras } from '../api/endpoints';
import type { SessionApi } from '../session/apiFor';
import { attestationFields, registrationChallenge } from './ceremony';
import { passkeyTexts } from './errors';

/** A WebAuthn prompt that created no credential. */
export class PasskeyNotCreatedError extends Error {
  override readonly name = 'PasskeyNotCreatedError';
  constructor() {
    super(passkeyTexts.notCreated);
  }
}

/**
 * Registers a new passkey for the signed-in account under `name` (Settings names it after this device).
 * The service wants the password confirmed first: the step-up token goes with both halves of the ceremony.
 */
export async function registerPasskey(api: SessionApi, name: string, extras: CallExtras = {}, credentials: CredentialsContainer = navigator.credentials): Promise<void> {
  const { challengeId, options } = registrationChallenge(await api.passkeyBegin({}, extras));
  const credential = await credentials.create({ publicKey: options });
  if (!(credential instanceof PublicKeyCredential)) throw new PasskeyNotCreatedError();
  await api.passkeyFinish(attestationFields(challengeId, credential, name), extras);
}
