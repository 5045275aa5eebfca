import type { AccountKeys } from '../../session/accountKeys';
import { toBase64 } from '../bytes';
import { identityKey, resetIdentity } from '../identity';
import { fullBundle } from '../prekeys';
import type { CryptoContext } from '../secretStore';

/** The account's keys as sign-in uses them; `settled` resolves once this tab knows whether it may write them. */
export function accountKeysFor(ctx: CryptoContext, settled: () => Promise<void>): AccountKeys {
  return {
    identityPublicKey: async () => {
      await settled();
      return toBase64((await identityKey(ctx)).publicKey);
    },
    resetIdentity: async () => {
      await settled();
      await resetIdentity(ctx);
    },
    prekeyBundle: async (oneTimeCount) => {
      await settled();
      return { ...(await fullBundle(ctx, oneTimeCount)) };
    },
  };
}
