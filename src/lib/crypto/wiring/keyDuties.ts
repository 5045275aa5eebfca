import { ownKeyMismatch } from '../../kt/checkBinding';
import type { SessionApi } from '../../session/apiFor';
import { toBase64 } from '../bytes';
import { identityKey } from '../identity';
import { publishOnMainScreen, replenishKeys } from '../keyPublishing';
import type { CryptoContext } from '../secretStore';
import { keyNotices } from './notices';
import { keyEndpointsFor } from './serviceEndpoints';

export const topUpEveryMs = 30 * 60_000;

export interface KeyDutyDeps {
  ctx: CryptoContext;
  api: Pick<SessionApi, 'putKeys' | 'putKeyBundle' | 'keysStatus' | 'ktMine'>;
  deviceId: string;
  /** Resolves when this tab owns the encryption state; only the owner publishes. */
  owned: Promise<void>;
  notify(text: string, seconds: number): void;
}

/** True when the log's latest entry for this device names another identity key; failures count as no. */
export async function ownKeyContradicted(ctx: CryptoContext, api: Pick<SessionApi, 'ktMine'>, deviceId: string): Promise<boolean> {
  try {
    const mine = await api.ktMine();
    return ownKeyMismatch(mine, deviceId, toBase64((await identityKey(ctx)).publicKey));
  } catch {
    return false;
  }
}

/**
 * The main screen's key work: publish the bundle (topped up when the service runs low), check the
 * log's entry for this device, then top up every 30 minutes. Returns the stop for unmounting.
 */
export function startKeyDuties(deps: KeyDutyDeps): () => void {
  const { ctx, api, deviceId } = deps;
  const endpoints = keyEndpointsFor(api);
  let live = true;
  let timer: ReturnType<typeof setInterval> | null = null;
  void (async () => {
    await deps.owned;
    if (!live) return;
    await publishOnMainScreen(ctx, endpoints);
    if (!live) return;
    const contradicted = await ownKeyContradicted(ctx, api, deviceId);
    if (live && contradicted) deps.notify(keyNotices.foreignKey.text, keyNotices.foreignKey.seconds);
    if (live) timer = setInterval(() => void replenishKeys(ctx, endpoints), topUpEveryMs);
  })();
  return () => {
    live = false;
    if (timer !== null) clearInterval(timer);
  };
}
