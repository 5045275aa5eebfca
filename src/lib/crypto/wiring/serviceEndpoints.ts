import type { KtApi } from '../../kt/ktApi';
import type { SessionApi } from '../../session/apiFor';
import type { KeyEndpoints } from '../keyPublishing';

type KeyApi = Pick<SessionApi, 'putKeys' | 'putKeyBundle' | 'keysStatus'>;
type LogApi = Pick<SessionApi, 'ktHead' | 'ktProof' | 'ktConsistency' | 'ktMine'>;

/** The key endpoints of one signed-in session, in the shape the key publisher calls. */
export function keyEndpointsFor(api: KeyApi): KeyEndpoints {
  return {
    putKeys: (identityPubkey) => api.putKeys({ identity_pubkey: identityPubkey }),
    putKeyBundle: (bundle) => api.putKeyBundle({ ...bundle }),
    keysStatus: () => api.keysStatus(),
  };
}

/** The log endpoints of one signed-in session, plus the device's own entries for the self-check. */
export function ktApiFor(api: LogApi): KtApi & { ktMine(): Promise<unknown> } {
  return {
    ktHead: () => api.ktHead(),
    ktProof: (user, device) => api.ktProof({ user, device }),
    ktConsistency: (from) => api.ktConsistency({ from: String(from) }),
    ktMine: () => api.ktMine(),
  };
}
