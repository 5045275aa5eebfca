/**
 * The account's key material as sign-in needs it. The end-to-end encryption module provides it;
 * until one is registered, sign-in sends no identity key and uploads no prekeys.
 */
export interface AccountKeys {
  /** This account's identity public key, standard base64. */
  identityPublicKey(): Promise<string>;
  /** Drops identity, signing key, prekeys and every ratchet state (the service asked for a new identity). */
  resetIdentity(): Promise<void>;
  /** A prekey bundle with up to `oneTimeCount` one-time prekeys, ready for "/v1/keys". */
  prekeyBundle(oneTimeCount: number): Promise<Record<string, unknown>>;
}

let provider: AccountKeys | null = null;

export function setAccountKeys(keys: AccountKeys | null): void {
  provider = keys;
}

export function accountKeys(): AccountKeys | null {
  return provider;
}
