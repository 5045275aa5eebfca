import type { PrekeyBundle } from './bundle';
import { isRecord, toBase64 } from './bytes';
import { identityKey } from './identity';
import { fullBundle, needsTopUp, topUpBundle } from './prekeys';
import type { CryptoContext } from './secretStore';

/** The key endpoints this layer calls (PUT /v1/me/keys, PUT /v1/keys, GET /v1/keys/status). */
export interface KeyEndpoints {
  putKeys(identityPubkey: string): Promise<unknown>;
  putKeyBundle(bundle: PrekeyBundle): Promise<unknown>;
  keysStatus(): Promise<unknown>;
}

function remaining(answer: unknown): unknown {
  return isRecord(answer) ? answer.one_time_remaining : undefined;
}

/**
 * Every step saves its keys before anything is sent, and stops at the first failure: an
 * unreadable key record must not be answered by publishing new keys. Returns whether it all went through.
 */
async function attempt(steps: () => Promise<void>): Promise<boolean> {
  try {
    await steps();
    return true;
  } catch {
    return false;
  }
}

/** After sign-in or session restore: the identity key, then a full bundle. */
export function publishAfterSignIn(ctx: CryptoContext, api: KeyEndpoints): Promise<boolean> {
  return attempt(async () => {
    await api.putKeys(toBase64((await identityKey(ctx)).publicKey));
    await api.putKeyBundle(await fullBundle(ctx));
  });
}

/** When the main screen starts: a full bundle, topped up when the service holds fewer than 20. */
export function publishOnMainScreen(ctx: CryptoContext, api: KeyEndpoints): Promise<boolean> {
  return attempt(async () => {
    const answer = await api.putKeyBundle(await fullBundle(ctx));
    if (needsTopUp(remaining(answer))) await api.putKeyBundle(await topUpBundle(ctx));
  });
}

/** The periodic check: top up when the service's stock runs low. */
export function replenishKeys(ctx: CryptoContext, api: KeyEndpoints): Promise<boolean> {
  return attempt(async () => {
    if (needsTopUp(remaining(await api.keysStatus()))) await api.putKeyBundle(await topUpBundle(ctx));
  });
}
