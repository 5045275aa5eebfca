import { decodeBase64url, encodeBase64url } from './base64url';

/** Both ceremonies give the authenticator two minutes. */
export const ceremonyTimeoutMs = 120_000;
const es256 = -7;

/** Thrown when the service's challenge cannot be used. */
export class PasskeyAnswerError extends Error {
  override readonly name = 'PasskeyAnswerError';
}

const text = (record: Record<string, unknown>, name: string): string => {
  const value = record[name];
  if (typeof value !== 'string' || value === '') throw new PasskeyAnswerError(`passkey challenge without ${name}`);
  return value;
};

function bytes(value: string, name: string): Uint8Array<ArrayBuffer> {
  const decoded = decodeBase64url(value);
  if (decoded === null) throw new PasskeyAnswerError(`passkey challenge with unreadable ${name}`);
  return new Uint8Array(decoded);
}

function asRecord(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
}

export interface LoginChallenge {
  challengeId: string;
  options: PublicKeyCredentialRequestOptions;
}

/** WebAuthn get options from the answer of "/v1/auth/passkey/login/begin". */
export function loginChallenge(answer: unknown): LoginChallenge {
  const record = asRecord(answer);
  return {
    challengeId: text(record, 'challenge_id'),
    options: {
      challenge: bytes(text(record, 'challenge'), 'challenge'),
      rpId: text(record, 'rp_id'),
      userVerification: 'required',
      timeout: ceremonyTimeoutMs,
    },
  };
}

export interface RegistrationChallenge {
  challengeId: string;
  options: PublicKeyCredentialCreationOptions;
}

/** WebAuthn create options from the answer of "/v1/auth/passkey/register/begin". */
export function registrationChallenge(answer: unknown): RegistrationChallenge {
  const record = asRecord(answer);
  const rp = asRecord(record['rp']);
  const user = asRecord(record['user']);
  const name = text(user, 'name');
  const shown = typeof user['displayName'] === 'string' && user['displayName'] !== '' ? user['displayName'] : name;
  const exclude = Array.isArray(record['exclude']) ? record['exclude'] : [];
  const rpEntity: PublicKeyCredentialRpEntity = { name: text(rp, 'name') };
  if (typeof rp['id'] === 'string' && rp['id'] !== '') rpEntity.id = rp['id'];
  return {
    challengeId: text(record, 'challenge_id'),
    options: {
      challenge: bytes(text(record, 'challenge'), 'challenge'),
      rp: rpEntity,
      user: { id: bytes(text(user, 'id'), 'user id'), name, displayName: shown },
      pubKeyCredParams: [{ type: 'public-key', alg: es256 }],
      excludeCredentials: exclude
        .filter((id): id is string => typeof id === 'string')
        .map((id) => ({ type: 'public-key' as const, id: bytes(id, 'excluded credential') })),
      authenticatorSelection: { residentKey: 'required', requireResidentKey: true, userVerification: 'required' },
      attestation: 'none',
      timeout: ceremonyTimeoutMs,
    },
  };
}

/** The assertion fields "/v1/auth/passkey/login/finish" takes, all base64url without padding. */
export function assertionFields(challengeId: string, credential: PublicKeyCredential) {
  const response = credential.response as AuthenticatorAssertionResponse;
  return {
    challenge_id: challengeId,
    id: encodeBase64url(credential.rawId),
    client_data_json: encodeBase64url(response.clientDataJSON),
    authenticator_data: encodeBase64url(response.authenticatorData),
    signature: encodeBase64url(response.signature),
    user_handle: response.userHandle === null ? '' : encodeBase64url(response.userHandle),
  };
}

/** The attestation fields "/v1/auth/passkey/register/finish" takes. */
export function attestationFields(challengeId: string, credential: PublicKeyCredential, name: string) {
  const response = credential.response as AuthenticatorAttestationResponse;
  return {
    challenge_id: challengeId,
    client_data_json: encodeBase64url(response.clientDataJSON),
    attestation_object: encodeBase64url(response.attestationObject),
    name,
  };
}
